/*
 * Measures, clears and exports the recorded track and switches recording in the background. The
 * work runs in coroutines that may outlive the model, so each keeps a QPointer and tests it before
 * touching a member after a wait. Clearing and exporting share a busy flag, so one excludes the
 * other. Measurings carry a generation number, which lets a late result be dropped. Views follow
 * everything through the changed signal.
 */
#include "core/ui/settings/view_models/track_settings_view_model.h"

#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/review/review_service.h"
#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/share_sink.h"
#include "core/l10n/app_localizations.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/bidi_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"

#include <QScopeGuard>

#include <memory>

namespace {

// The fallback when no current texts are supplied. It is built on first use and kept until the
// program ends, so the reference stays valid. English must be among the supported languages, since
// the lookup result is dereferenced directly.
const AppLocalizations& englishTexts()
{
    static const std::unique_ptr<AppLocalizations> kEnglish = [] {
        AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(u"en"));
        return std::move(*lookup);
    }();
    return *kEnglish;
}

// Permission while in use is enough to go on; any other answer ends the switching on.
bool grantsLocation(LocationPermission permission)
{
    return permission == LocationPermission::always || permission == LocationPermission::whileInUse;
}

} // namespace

TrackSettingsViewModel::TrackSettingsViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services))
{
    // The length text follows the distance unit at once, without waiting for the next measuring.
    connect(&_services.settings, &SettingsViewModel::changed, this, &TrackSettingsViewModel::changed);
    detach(loadTrackLength(), QStringLiteral("track length"));
    scheduleRefresh();
}

std::unique_ptr<TrackSettingsViewModel> TrackSettingsViewModel::fromScope(
    const QObject* context, std::function<QCoro::Task<>()> drawClearedTrack,
    std::function<const AppLocalizations*()> texts)
{
    auto* settings = ServiceScope::find<SettingsViewModel>(context);
    auto* breadcrumbs = ServiceScope::find<BreadcrumbDataService>(context);
    auto* location = ServiceScope::find<OwnLocationService>(context);
    auto* share = ServiceScope::find<ShareSink>(context);
    auto* timers = ServiceScope::find<TimerSource>(context);
    // All five services are required, and without one of them there is no model. The two callbacks
    // may be empty, and the clock is left unset, which makes exportTrack use the system clock.
    if (!settings || !breadcrumbs || !location || !share || !timers)
        return nullptr;
    return std::make_unique<TrackSettingsViewModel>(Services{
        .settings = *settings,
        .breadcrumbs = *breadcrumbs,
        .location = *location,
        .share = *share,
        .timers = *timers,
        .drawClearedTrack = std::move(drawClearedTrack),
        .texts = std::move(texts),
    });
}

// The name carries the day but no time, so two exports on one day suggest the same name.
QString TrackSettingsViewModel::exportFileName(const QDateTime& localNow)
{
    // Digits only, whatever the language.
    return QStringLiteral("kelvara-track-%1.gpx").arg(localNow.date().toString(Qt::ISODate));
}

TrackSettingsViewModel::~TrackSettingsViewModel()
{
    // Both callbacks use the model through a plain this, so neither may fire once it is gone.
    _services.timers.cancel(_refreshTimer);
    _services.timers.cancel(_clearedTimer);
}

QString TrackSettingsViewModel::trackLengthText() const
{
    return formatTrackLength(_lengthMetres, _services.settings.distanceUnit());
}

// Kilometres leave the switch and share the final return. 1852 m gives 1.00 nm after rounding to
// two decimals.
double TrackSettingsViewModel::convert(double metres, DistanceUnit unit)
{
    switch (unit) {
    case DistanceUnit::miles:
        return metres * 0.000621371;
    case DistanceUnit::nauticalMiles:
        return metres * 0.000539957;
    case DistanceUnit::kilometers:
        break;
    }
    return metres / 1000;
}

QString TrackSettingsViewModel::formatTrackLength(double metres, DistanceUnit unit)
{
    const double value = convert(metres, unit);
    const QString label = unitLabel(unit);
    // Written as a negation so that NaN, which fails every comparison, also reads as zero, as do
    // negative lengths. 9 m is 0.009 km and shows as "0 km".
    if (!(value >= 0.01))
        return QStringLiteral("0 ") + label;
    // The decimals are chosen on the value before it is rounded: 9.996 km gives "10.00 km".
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QString::number(value, 'f', decimals) + QLatin1Char(' ') + label;
}

ConfirmQuestion TrackSettingsViewModel::clearQuestion(const AppLocalizations& texts, double metres, DistanceUnit unit)
{
    // The threshold is in metres whatever the unit: up to 1 m the question names no length. Two
    // decimals are used throughout, so 12.34 km reads 12.34 here but 12.3 in the length text. The
    // isolates keep number and unit in order inside right-to-left sentences.
    const QString message = metres > 1 ? texts.dialogClearTrackMessageWithLength(
                                BidiText::isolateLtr(QString::number(convert(metres, unit), 'f', 2)),
                                BidiText::isolateLtr(unitLabel(unit)))
                                       : texts.dialogClearTrackMessage();
    return {.title = texts.dialogClearTrackTitle(),
            .message = message,
            .confirmLabel = texts.dialogYesDelete(),
            .cancelLabel = texts.dialogCancel(),
            .isDestructive = true};
}

ConfirmQuestion TrackSettingsViewModel::continuousPlottingQuestion(const AppLocalizations& texts)
{
    return {.title = texts.dialogContinuousPlottingTitle(),
            .message = texts.dialogContinuousPlottingMessage(),
            .confirmLabel = texts.dialogEnable(),
            .cancelLabel = texts.dialogCancel(),
            .isDestructive = false};
}

// Asks the callback on each call, so a changed language is taken up by the next question. Callers
// finish building their question before they wait, and hold no reference to the texts across it.
const AppLocalizations& TrackSettingsViewModel::texts() const
{
    const AppLocalizations* current = _services.texts ? _services.texts() : nullptr;
    return current ? *current : englishTexts();
}

void TrackSettingsViewModel::scheduleRefresh()
{
    // Each firing arms the next one and stores the new handle, so the destructor cancels the timer
    // that is pending. The interval does not wait for the measuring to finish, so measurings can
    // overlap; the generation check sorts that out.
    _refreshTimer = _services.timers.start(kRefreshInterval, this, [this] {
        detach(loadTrackLength(), QStringLiteral("track length"));
        scheduleRefresh();
    });
}

void TrackSettingsViewModel::setLength(double metres)
{
    _lengthMetres = metres;
    emit changed();
}

QCoro::Task<> TrackSettingsViewModel::loadTrackLength()
{
    QPointer<TrackSettingsViewModel> self(this);
    // If this measuring takes number 5 and a clear then raises the counter to 6, the old length no
    // longer matches and is dropped.
    const quint64 generation = ++_lengthGeneration;
    QCoro::Task<double> measuring = _services.breadcrumbs.calculateTotalLength();
    const double metres = co_await Async::awaitStarted(measuring);
    // A newer measuring or a clear since this one began has the say.
    if (!self || generation != _lengthGeneration)
        co_return;
    setLength(metres);
}

// The caller must keep the returned guard in a named local: it frees the flag when destroyed, on
// early returns and exceptions too. Its own QPointer makes it harmless when the coroutine ends
// after the model.
QScopeGuard<std::function<void()>> TrackSettingsViewModel::busyUntilDone()
{
    _busy = true;
    emit changed();
    QPointer<TrackSettingsViewModel> self(this);
    return QScopeGuard<std::function<void()>>([self] {
        if (self) {
            self->_busy = false;
            emit self->changed();
        }
    });
}

QCoro::Task<> TrackSettingsViewModel::confirmClearTrack(AskConfirmation ask)
{
    // The flag is set before the first wait, so a second tap during the measuring or the dialog
    // ends here.
    if (_busy)
        co_return;
    QPointer<TrackSettingsViewModel> self(this);
    // Whichever way the flow ends, the next clear or export may start.
    const auto done = busyUntilDone();

    // Measured afresh, so the question names the present length rather than that of the last
    // refresh.
    QCoro::Task<double> measuring = _services.breadcrumbs.calculateTotalLength();
    const double metres = co_await Async::awaitStarted(measuring);
    if (!self)
        co_return;
    const ConfirmQuestion question = clearQuestion(texts(), metres, _services.settings.distanceUnit());
    QCoro::Task<bool> asking = ask(question);
    const bool confirmed = co_await Async::awaitStarted(asking);
    if (!confirmed || !self)
        co_return;

    QCoro::Task<> clearing = _services.breadcrumbs.clear();
    co_await Async::awaitStarted(clearing);
    if (!self)
        co_return;
    // Redrawing is optional and comes after the data is gone. A failure is therefore only logged,
    // and the length below still drops to zero.
    if (_services.drawClearedTrack) {
        try {
            QCoro::Task<> drawing = _services.drawClearedTrack();
            co_await Async::awaitStarted(drawing);
        } catch (const std::exception& error) {
            qCWarning(lcSettings).noquote()
                << QStringLiteral("Error clearing breadcrumbs: ") + QString::fromLocal8Bit(error.what());
        }
    }
    if (!self)
        co_return;
    // Raised after the clear, so a measuring begun earlier cannot bring the old length back. The
    // cleared flag is set before setLength, whose one signal then reports both.
    ++_lengthGeneration;
    _cleared = true;
    setLength(0);
    ReviewService::maybeRequestReview(QStringLiteral("clear_track"), 1.0);
    // Without this, the timer of an earlier clear would end the new notice too soon.
    _services.timers.cancel(_clearedTimer);
    _clearedTimer = _services.timers.start(kClearedFor, this, [this] {
        _cleared = false;
        emit changed();
    });
}

QCoro::Task<> TrackSettingsViewModel::exportTrack()
{
    if (_busy)
        co_return;
    QPointer<TrackSettingsViewModel> self(this);
    const auto done = busyUntilDone();

    // The text is made before the wait, so points recorded while the user is sharing are not in
    // it.
    const QString text = GpxExporter::generateTrackGpx(_services.breadcrumbs.breadcrumbs());
    const Clock& clock = _services.clock ? *_services.clock : SystemClock::instance();
    QCoro::Task<Outcome<>> sharing = _services.share.shareBytes(
        SharedBytes{text.toUtf8(), kGpxMimeType, exportFileName(clock.nowLocal())});
    const Outcome<> shared = co_await Async::awaitStarted(sharing);
    if (!shared) {
        qCWarning(lcSettings).noquote() << "Track export failed:" << shared.error();
        co_return;
    }
    ReviewService::maybeRequestReview(QStringLiteral("export_track"));
}

// The setting is written last, after the location service has answered, so it is not saved as on
// unless background mode really started. A refusal at the dialog, the permission or the start
// leaves it as it was.
QCoro::Task<> TrackSettingsViewModel::setContinuousPlotting(bool enabled, AskConfirmation ask)
{
    QPointer<TrackSettingsViewModel> self(this);
    // However it ends, the switch shows the model's value again (a refused change leaves it off).
    const auto notify = qScopeGuard([self] {
        if (self)
            emit self->changed();
    });
    if (!enabled) {
        // Switching off asks nothing and ignores the service's answer: the setting goes off either
        // way.
        QCoro::Task<bool> stopping = _services.location.setBackgroundModeEnabled(false);
        co_await Async::awaitStarted(stopping);
        if (self)
            _services.settings.setBackgroundLocationEnabled(false);
        co_return;
    }
    const ConfirmQuestion question = continuousPlottingQuestion(texts());
    QCoro::Task<bool> asking = ask(question);
    const bool confirmed = co_await Async::awaitStarted(asking);
    if (!confirmed || !self)
        co_return;
    // Permission is requested only after the user has agreed, so declining the question brings up
    // no permission request.
    QCoro::Task<LocationPermission> requesting = _services.location.requestPermission();
    const LocationPermission permission = co_await Async::awaitStarted(requesting);
    if (!self || !grantsLocation(permission))
        co_return;
    QCoro::Task<bool> starting = _services.location.setBackgroundModeEnabled(true);
    const bool started = co_await Async::awaitStarted(starting);
    if (self && started)
        _services.settings.setBackgroundLocationEnabled(true);
}
