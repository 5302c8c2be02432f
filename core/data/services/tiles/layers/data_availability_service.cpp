/*
 * Searches a layer's date window backwards and returns the first date whose world tile can really
 * be fetched. findMostRecentAvailable builds each probe address from the layer's own URL template
 * and hands it to tileExists; on a miss, stepBack supplies the next date. A missing port, layer or
 * URL ends the search with no date, just as running out of probes does.
 */
#include "core/data/services/tiles/layers/data_availability_service.h"

#include "core/data/content/app_constants.h"
#include "core/data/net/http_client.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"

#include <QPointer>
#include <QUrl>

namespace {

constexpr std::chrono::microseconds kOneDay = std::chrono::hours(24);

// Daily windows lie on local midnights of calendar days (as the date picker's slots do), so a
// whole-day step goes back by calendar days; shorter steps go back by elapsed time.
QDateTime stepBack(const QDateTime& date, std::chrono::microseconds step)
{
    // A 48 h step goes back two calendar days and keeps the local time across a clock change,
    // where 48 elapsed hours could miss midnight by an hour. A 36 h step is not a whole number of
    // days and goes back by elapsed time.
    if (step >= kOneDay && step % kOneDay == std::chrono::microseconds::zero())
        return date.addDays(-(step / kOneDay));
    return date.addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
}

} // namespace

DataAvailabilityService::DataAvailabilityService(PortSource port, const RasterLayerTable& layers, const Clock& clock,
                                                 std::chrono::milliseconds probeTimeout, QObject* parent)
    : QObject(parent), _port(std::move(port)), _layers(layers), _clock(clock), _probeTimeout(probeTimeout)
{
}

QCoro::Task<std::optional<QDateTime>> DataAvailabilityService::findMostRecentAvailable(
    DatePickerConfig config, QString dataLayer, std::optional<QString> instrument)
{
    const std::optional<int> port = _port ? _port() : std::nullopt;
    if (!port)
        co_return std::nullopt;
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(*port) + QStringLiteral("/tiles");

    QDateTime date = config.rangeEnd(_clock);
    // With hourly steps the 12 probes reach at most 11 hours back from the range end.
    const int probes = config.step() >= kOneDay ? config.slotCount(_clock) : kSubDailyProbes;
    QPointer<DataAvailabilityService> self(this);
    for (int i = 0; i < probes; ++i) {
        if (date < config.rangeStart(_clock))
            co_return std::nullopt;
        const RasterLayerSpec* spec = _layers.specFor(dataLayer, instrument);
        if (!spec || !spec->backendDataUrl)
            co_return std::nullopt;
        QString dataUrl = spec->backendDataUrl(date, instrument.value_or(QString()));
        if (dataUrl.isEmpty())
            co_return std::nullopt;
        dataUrl.replace(QLatin1String("{z}"), QLatin1String("0"))
            .replace(QLatin1String("{x}"), QLatin1String("0"))
            .replace(QLatin1String("{y}"), QLatin1String("0"));

        const bool exists = co_await tileExists(base + QStringLiteral("/0/0/0.png?url=") + dataUrl);
        // The service may be destroyed while the probe is suspended, so no member may be used
        // before this check.
        if (!self)
            co_return std::nullopt;
        if (exists)
            co_return date;
        date = stepBack(date, config.step());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DataAvailabilityService::tileExists(QString url)
{
    const Outcome<HttpResponse> answer = co_await HttpClient().get(QUrl(url), {.timeout = _probeTimeout});
    co_return answer && answer->status == 200 && answer->complete() && answer->body.size() > kMinTileBytes;
}
