/*
 * Exports or deletes all marks of one kind, fixed at construction, and reports progress through
 * one changed signal. Both flows are coroutines that share _busy: the one that starts first sets
 * it, and a second call returns at once until it is cleared. The export turns the point and route
 * tables into GPX text and hands the bytes to the share sink. The deletion asks a question worded
 * for the plan, calls the matching view model and starts a timer that ends the just-deleted state.
 * After each wait in these two flows a QPointer is tested before a member is touched.
 */
#include "core/ui/marks/view_models/marks_settings_view_model.h"

#include "core/data/services/review/review_service.h"
#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/services/sharing/share_sink.h"
#include "core/l10n/app_localizations.h"
#include "core/utils/async/await_started.h"
#include "core/utils/bidi_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace {

// Built on the first call and kept for the rest of the run, so the returned reference stays valid
// however long a caller holds it.
const AppLocalizations& englishTexts()
{
    static const std::unique_ptr<AppLocalizations> kEnglish = [] {
        AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(u"en"));
        return std::move(*lookup);
    }();
    return *kEnglish;
}

} // namespace

MarksSettingsViewModel::MarksSettingsViewModel(Kind kind, Services services, QObject* parent)
    : QObject(parent), _kind(kind), _services(std::move(services))
{
    // Only the view model of this section's kind is followed, because count() depends on that one
    // alone.
    if (_kind == Kind::points)
        connect(&_services.annotations, &AnnotationViewModel::changed, this, &MarksSettingsViewModel::changed);
    else
        connect(&_services.routes, &RouteViewModel::changed, this, &MarksSettingsViewModel::changed);
}

std::unique_ptr<MarksSettingsViewModel> MarksSettingsViewModel::fromScope(
    Kind kind, const QObject* context, std::function<const AppLocalizations*()> texts)
{
    auto* annotations = ServiceScope::find<AnnotationViewModel>(context);
    auto* routes = ServiceScope::find<RouteViewModel>(context);
    auto* share = ServiceScope::find<ShareSink>(context);
    auto* timers = ServiceScope::find<TimerSource>(context);
    // All four are required because Services holds them as references, which cannot be null.
    if (!annotations || !routes || !share || !timers)
        return nullptr;
    return std::make_unique<MarksSettingsViewModel>(kind, Services{
                                                              .annotations = *annotations,
                                                              .routes = *routes,
                                                              .share = *share,
                                                              .timers = *timers,
                                                              .texts = std::move(texts),
                                                          });
}

MarksSettingsViewModel::~MarksSettingsViewModel()
{
    // The timer's callback captures this, so it must not fire once the object is gone.
    _services.timers.cancel(_doneTimer);
}

int MarksSettingsViewModel::count() const
{
    return int(_kind == Kind::points ? _services.annotations.annotations().size() : _services.routes.routes().size());
}

const AppLocalizations& MarksSettingsViewModel::texts() const
{
    // An unset function and a null result both fall back to English. Nothing is cached, so the
    // function is asked again on each call.
    const AppLocalizations* current = _services.texts ? _services.texts() : nullptr;
    return current ? *current : englishTexts();
}

QString MarksSettingsViewModel::waypointsGpx(const AnnotationTable& points)
{
    std::vector<MapAnnotation> list;
    list.reserve(std::size_t(points.size()));
    for (const auto& [id, point] : points)
        list.push_back(point);
    return GpxExporter::generateWaypointsGpx(list);
}

QString MarksSettingsViewModel::routesGpx(const AnnotationTable& points, const RouteTable& routes)
{
    std::vector<std::vector<MapAnnotation>> kept;
    for (const auto& [id, route] : routes) {
        std::vector<MapAnnotation> resolved;
        // Ids without a point in the table are skipped and the order of the rest is kept; an id
        // listed twice yields its point twice.
        for (const QString& pointId : route.waypointIds) {
            if (const MapAnnotation* point = points.find(pointId))
                resolved.push_back(*point);
        }
        // The test counts resolved points, not stored ids: a route a, b, c whose b is gone is
        // exported as a, c, while one with only a left is dropped.
        if (resolved.size() >= 2)
            kept.push_back(std::move(resolved));
    }
    return GpxExporter::generateRoutesGpx(kept);
}

ConfirmQuestion MarksSettingsViewModel::deleteQuestion(Kind kind, const AppLocalizations& texts,
                                                       const std::optional<SharedPlan>& plan)
{
    const bool points = kind == Kind::points;
    // The owner's address reads left to right, whole, inside a sentence of any direction.
    const QString owner = plan ? BidiText::isolateLtr(plan->ownerEmail) : QString();
    if (!deleteAllowed(plan)) {
        return {.title = points ? texts.dialogDeletePointsOwnerOnlyTitle()
                                : texts.dialogDeleteAllRoutesOwnerOnlyTitle(),
                .message = points ? texts.dialogDeletePointsOwnerOnlyMessage(owner)
                                  : texts.dialogDeleteAllRoutesOwnerOnlyMessage(owner),
                .confirmLabel = texts.accountDone(),
                .cancelLabel = std::nullopt,
                .isDestructive = false};
    }
    // A plan that gets this far is one the user owns, so it changes only the message; title and
    // buttons are the same as without a team.
    QString message;
    if (plan)
        message = points ? texts.dialogDeletePointsMessageShared(owner)
                         : texts.dialogDeleteAllRoutesMessageShared(owner);
    else
        message = points ? texts.dialogDeletePointsMessage() : texts.dialogDeleteAllRoutesMessage();
    return {.title = points ? texts.dialogDeletePointsTitle() : texts.dialogDeleteAllRoutesTitle(),
            .message = message,
            .confirmLabel = texts.dialogYesDelete(),
            .cancelLabel = texts.dialogCancel(),
            .isDestructive = true};
}

QString MarksSettingsViewModel::documentText() const
{
    // Routes hold only point ids, so the routes document needs the point table too.
    const AnnotationTable points = _services.annotations.annotations();
    return _kind == Kind::points ? waypointsGpx(points) : routesGpx(points, _services.routes.routes());
}

// Emits even when the value stays the same. A caller can therefore set other state first and
// announce both with this one signal.
void MarksSettingsViewModel::setBusy(bool busy)
{
    _busy = busy;
    emit changed();
}

QCoro::Task<> MarksSettingsViewModel::exportAll()
{
    if (_busy)
        co_return;
    QPointer<MarksSettingsViewModel> self(this);
    setBusy(true);
    // The document is built before the wait, so marks changed while sharing is under way do not
    // alter the export. The task is a named local, which keeps it alive in the coroutine frame
    // until the wait ends.
    QCoro::Task<Outcome<>> sharing = _services.share.shareBytes(
        SharedBytes{documentText().toUtf8(), kGpxMimeType, _kind == Kind::points ? kPointsFileName : kRoutesFileName});
    const Outcome<> shared = co_await Async::awaitStarted(sharing);
    if (!self)
        co_return;
    setBusy(false);
    if (!shared) {
        // No message: a failed share sheet ends the export quietly.
        qCWarning(lcSharing).noquote() << "GPX export failed:" << shared.error();
        co_return;
    }
    ReviewService::maybeRequestReview(_kind == Kind::points ? QStringLiteral("export_waypoints")
                                                            : QStringLiteral("export_routes"));
}

QCoro::Task<> MarksSettingsViewModel::confirmDeleteAll(std::optional<SharedPlan> plan, AskConfirmation ask)
{
    // _justDeleted blocks a new deletion until the timer clears it, but does not block an export.
    if (_busy || _justDeleted)
        co_return;
    QPointer<MarksSettingsViewModel> self(this);
    // Set before the question is asked, so a second tap cannot open another dialog while the first
    // one waits for its answer.
    setBusy(true);
    const ConfirmQuestion question = deleteQuestion(_kind, texts(), plan);
    QCoro::Task<bool> asking = ask(question);
    const bool confirmed = co_await Async::awaitStarted(asking);
    if (!self)
        co_return;
    // The owner-only notice has a confirm button as well, so a confirmed answer alone does not
    // permit deletion; the plan has to be tested again here.
    if (!confirmed || !deleteAllowed(plan)) {
        setBusy(false);
        co_return;
    }
    QCoro::Task<> deleting = deleteEverything();
    co_await Async::awaitStarted(deleting);
    if (!self)
        co_return;
    // Set before setBusy(false), whose signal then carries both changes, so listeners are not told
    // of an idle section that has yet to show the deletion.
    _justDeleted = true;
    setBusy(false);
    ReviewService::maybeRequestReview(_kind == Kind::points ? QStringLiteral("delete_points")
                                                            : QStringLiteral("delete_routes"),
                                      1.0);
    _services.timers.cancel(_doneTimer);
    _doneTimer = _services.timers.start(kDoneFor, this, [this] {
        _justDeleted = false;
        emit changed();
    });
}

// Members are read before the wait and not after it, so resuming here does not depend on this
// object still being there.
QCoro::Task<> MarksSettingsViewModel::deleteEverything()
{
    if (_kind == Kind::points)
        co_await _services.annotations.deleteAllAnnotations();
    else
        co_await _services.routes.deleteAllRoutes();
}
