#include "core/data/services/tiles/productivity/productivity_template_resolver.h"

#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// A dated template carries its day as a path segment of eight ASCII digits; only the first
// such segment counts.
const QRegularExpression& dateInTemplate()
{
    static const QRegularExpression kDateInTemplate(QStringLiteral("/([0-9]{8})/"));
    return kDateInTemplate;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), after H. Hinnant's
// civil-date algorithms; valid for every year, year 0 and negative years included.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    qint64 year;
    int month;
    int day;
};

CivilDate civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {y + (m <= 2 ? 1 : 0), m, d};
}

std::optional<int> parseDigits(QStringView text)
{
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

ProductivityTemplateResolver::ProductivityTemplateResolver(LogSink log, QObject* parent)
    : QObject(parent)
    , _log(log ? std::move(log) : LogSink([](const QString& line) { qCDebug(lcTilesProductivity).noquote() << line; }))
{
}

std::optional<qint64> ProductivityTemplateResolver::parseCompactDate(const QString& text)
{
    if (text.size() != 8)
        return std::nullopt;
    const auto year = parseDigits(QStringView(text).mid(0, 4));
    const auto month = parseDigits(QStringView(text).mid(4, 2));
    const auto day = parseDigits(QStringView(text).mid(6, 2));
    if (!year || !month || !day)
        return std::nullopt;
    // Carry months over into years first, then count the days from the first of that month,
    // so that month 13 is January of the next year and day 32 of January is 1 February.
    const qint64 monthIndex = *month - 1;
    const qint64 y = *year + floorDiv(monthIndex, 12);
    const qint64 m = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    return daysFromCivil(y, m, 1) + (*day - 1);
}

QString ProductivityTemplateResolver::formatCompactDate(qint64 daysSinceEpoch)
{
    const CivilDate date = civilFromDays(daysSinceEpoch);
    return QStringLiteral("%1%2%3")
        .arg(date.year, 4, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.day, 2, 10, QLatin1Char('0'));
}

QCoro::Task<std::optional<QString>> ProductivityTemplateResolver::resolve(ProductivitySourceFetch fetch,
                                                                          QString sourceName, QString urlTemplate)
{
    auto pending = _resolvedTemplateCache.value(urlTemplate);
    if (!pending) {
        pending = std::make_shared<SharedPending<QString>>();
        _resolvedTemplateCache.insert(urlTemplate, pending);
        // Runs on by itself; every caller, this one included, waits on the shared result.
        detach(runProbe(std::move(fetch), std::move(sourceName), urlTemplate, pending),
               QStringLiteral("productivity template probe"));
    }
    auto waiting = SharedPending<QString>::wait(pending);
    std::optional<QString> outcome = co_await Async::awaitStarted(waiting);
    co_return outcome;
}

QCoro::Task<> ProductivityTemplateResolver::runProbe(ProductivitySourceFetch fetch, QString sourceName,
                                                     QString urlTemplate,
                                                     std::shared_ptr<SharedPending<QString>> pending)
{
    QPointer<ProductivityTemplateResolver> self(this);
    auto probing = probe(std::move(fetch), std::move(sourceName), urlTemplate);
    const std::optional<QString> outcome = co_await Async::awaitStarted(probing);
    // A failed resolution is forgotten so that the next render probes again; only this probe's
    // own entry is removed.
    if (self && !outcome && _resolvedTemplateCache.value(urlTemplate) == pending)
        _resolvedTemplateCache.remove(urlTemplate);
    pending->finish(outcome);
}

QCoro::Task<std::optional<QString>> ProductivityTemplateResolver::probe(ProductivitySourceFetch fetch,
                                                                        QString sourceName, QString urlTemplate)
{
    // Locals live at function scope and nothing returns from inside the loop: g++ 12 destroys
    // loop-scoped locals twice when a coroutine returns from within their scope.
    const QRegularExpressionMatch match = dateInTemplate().match(urlTemplate);
    const QString requested = match.hasMatch() ? match.captured(1) : QString();
    const auto requestedDay = parseCompactDate(requested);
    if (!requestedDay)
        co_return urlTemplate;

    QPointer<ProductivityTemplateResolver> self(this);
    std::optional<QString> answered;
    QString used;
    int k = 0;
    for (; k <= kMaxDaysBack && self; ++k) {
        used = formatCompactDate(*requestedDay - k);
        QString candidate = urlTemplate;
        candidate.replace(match.capturedStart(0), match.capturedLength(0), QLatin1Char('/') + used + QLatin1Char('/'));
        auto fetched = fetch(ProductivitySourceRequest{candidate, sourceName, 0, 0, 0});
        const std::optional<QByteArray> bytes = co_await Async::awaitStarted(fetched);
        if (bytes) {
            answered = candidate;
            break;
        }
    }
    if (!self)
        co_return std::nullopt;
    if (!answered) {
        _log(QStringLiteral("ProductivityTileService: \"%1\" has no data within %2 day(s) of %3")
                 .arg(sourceName)
                 .arg(kMaxDaysBack)
                 .arg(requested));
    } else if (k > 0) {
        _log(QStringLiteral("ProductivityTileService: \"%1\" missing for %2; using %3 (%4 day(s) earlier)")
                 .arg(sourceName, requested, used)
                 .arg(k));
    }
    co_return answered;
}
