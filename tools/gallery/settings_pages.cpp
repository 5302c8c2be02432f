// The settings screen in its two layouts, its sections and its dialogs, in English, Arabic and
// Japanese, over in-memory services with a few demo points, routes and a breadcrumb track.
#include "gallery.h"

#include "app/shell/settings_sections.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/sharing/share_sink.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/marks_settings_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/views/marked_points_settings_section.h"
#include "core/ui/marks/views/routes_settings_section.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/settings/view_models/track_settings_view_model.h"
#include "core/ui/settings/views/settings_screen.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/test_support.h"

#include <QVBoxLayout>

#include <cstdio>
#include <deque>

namespace {

// Exports go nowhere in pictures.
class NoShareSheet final : public ShareSink {
public:
    // Both calls finish at once with success and drop what they were given, so an export started
    // from a picture follows the success path without a share sheet.
    QCoro::Task<Outcome<>> shareFile(SharedFile) override { co_return Outcome<>::success(); }
    QCoro::Task<Outcome<>> shareBytes(SharedBytes) override { co_return Outcome<>::success(); }
};

// The services a settings picture shows (kept for the gallery's life).
struct SettingsInputs {
    // The order of these fields matters: `location` is built from `platform` and `breadcrumbs`
    // from `store`, and C++ builds members from top to bottom and destroys them in reverse.
    MemoryPreferenceStore store;
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, SystemClock::instance(), QtTimerSource::instance()};
    BreadcrumbDataService breadcrumbs{store, SystemClock::instance()};
    // The two models stay empty until provideServices() fills them, since the route model also
    // needs the settings model of the page.
    std::unique_ptr<AnnotationViewModel> annotations;
    std::unique_ptr<RouteViewModel> routes;
    NoShareSheet share;
};

// Demo marks and track in the page's scope, next to its settings model.
void provideServices(QWidget* page)
{
    // A deque keeps its elements in place when more are added. The page's scope holds pointers
    // into them, so a container that moves its elements would leave those pointers dangling.
    static std::deque<SettingsInputs> inputs;
    SettingsInputs& in = inputs.emplace_back();
    // This is dereferenced below without a check, so the page's scope must already hold a settings
    // model.
    auto* settings = ServiceScope::find<SettingsViewModel>(page);
    // The track goes into the store under the service's own key and in its own encoding, before
    // load() runs, so it is read back like a track saved earlier.
    in.store.setString(BreadcrumbDataService::kStorageKey,
                       BreadcrumbDataService::encode(
                           {{GeoPoint{25.70, -80.20}, GeoPoint{25.76, -80.12}, GeoPoint{25.81, -80.02}}}));
    bool loaded = false;
    // The lambda object is gone at the end of this statement, while its coroutine may still be
    // suspended. It therefore captures nothing and takes what it needs as parameters, which the
    // coroutine frame keeps.
    [](BreadcrumbDataService& track, bool& done) -> QCoro::Task<> {
        co_await track.load();
        done = true;
    }(in.breadcrumbs, loaded);
    // `loaded` is set only after load() has finished, so the steps below start with the track in
    // place.
    waitUntil([&loaded] { return loaded; });
    in.annotations = std::make_unique<AnnotationViewModel>(in.store);
    // Routes are built over the marked points, so the annotation model has to exist first. The
    // callback names a point by its number: 3 gives "Point #3".
    in.routes = std::make_unique<RouteViewModel>(
        *in.annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, *settings, in.store,
        SystemClock::instance());
    // A route refers to its points by id, so the three points are made before it. The first two
    // lie on the start and the end of the demo track, the third beyond it.
    const QString a = in.annotations->getOrCreateAnnotationAtPoint(GeoPoint{25.70, -80.20}).id;
    const QString b = in.annotations->getOrCreateAnnotationAtPoint(GeoPoint{25.81, -80.02}).id;
    const QString c = in.annotations->getOrCreateAnnotationAtPoint(GeoPoint{26.10, -79.90}).id;
    in.routes->upsertExternal(MapRoute{QStringLiteral("route-1"), {a, b, c}});
    ServiceScope* scope = ServiceScope::scopeOf(page);
    // The models stay owned by `in`; the scope is only given their addresses.
    scope->provideExternal(in.annotations.get());
    scope->provideExternal(in.routes.get());
    scope->provideExternal(&in.breadcrumbs);
    scope->provideExternal(&in.location);
    // The type is spelled out so that the sink is provided as the ShareSink interface; the pointer
    // itself has the type NoShareSheet*.
    scope->provideExternal<ShareSink>(&in.share);
    scope->provideExternal<TimerSource>(&QtTimerSource::instance());
    // The other areas' sections, as the chart's scope holds them.
    scope->provideExternal(&gallerySignedInAccount());
    // The account and the instruments are one shared instance for all settings pictures, unlike
    // the marks and the track, which are new for each page.
    scope->provideExternal(&galleryInstruments());
}

// The services go into the page's scope before the sections are made from that page, so that they
// are there to be looked up. The page is the screen's parent and deletes it; askInPicture() relies
// on this to find the screen again.
SettingsScreen* buildScreen(QWidget* page)
{
    provideServices(page);
    auto* screen = new SettingsScreen(settingsSections(page), page);
    screen->setGeometry(page->rect());
    // The track is measured off the GUI thread; the picture waits for it (bounded).
    waitUntil([screen] { return !screen->track() || screen->track()->trackLengthMetres() > 0; });
    return screen;
}

// Needs a page on which buildScreen() has already run, because the dialog opens over the screen
// found there. The answer is ignored: a picture only shows the question.
void askInPicture(QWidget* page, const ConfirmQuestion& question)
{
    AppConfirmDialog::open(page->findChild<SettingsScreen*>(), question, [](std::optional<bool>) {});
}

// The texts follow the language of the page, so this can be called only from a picture's
// callbacks, where there is a page.
const AppLocalizations& textsOf(QWidget* page)
{
    return *AppLocalizations::of(page);
}

} // namespace

void addSettingsPages(Gallery& gallery)
{
    // The screen takes the size of the page, and the width decides the layout: 560 shows the
    // narrow one, 1100 below the wide one.
    gallery.add(QStringLiteral("settings-narrow"), {560, 1900}, [](QWidget* page) { buildScreen(page); });
    // The wide layout with each entry selected, chosen by what it is (its place in the list
    // depends on which sections there are).
    using Entry = SettingsScreen::Entry;
    // Each name completes a picture name, so "units" becomes "settings-wide-units".
    const struct {
        const char* name;
        Entry entry;
    } wide[] = {{"units", Entry::units},
                {"account", Entry::account},
                {"instruments", Entry::instruments},
                {"track", Entry::track},
                {"points", Entry::markedPoints},
                {"routes", Entry::routes},
                {"geostationary", Entry::geostationary}};
    for (const auto& item : wide) {
        // The callback captures a copy, so it does not depend on the local table, which is gone
        // when this function returns.
        const Entry entry = item.entry;
        gallery.add(QStringLiteral("settings-wide-%1").arg(QString::fromLatin1(item.name)), {1100, 720},
                    [entry](QWidget* page) {
                        SettingsScreen* screen = buildScreen(page);
                        if (!screen->entries().contains(entry))
                            std::fprintf(stderr, "gallery: the settings screen does not show this entry\n");
                        // This also runs when the entry is missing: the message above goes to
                        // stderr and the picture is still made.
                        screen->selectEntry(entry);
                    });
    }
    // The delete dialogs: a user in no team, the team's owner, a member.
    const struct {
        const char* name;
        MarksSettingsViewModel::Kind kind;
        // Empty for a user in no team. Otherwise the first value tells the owner (true) from a
        // member (false), who gets the owner-only picture.
        std::optional<SharedPlan> plan;
    } dialogs[] = {
        {"points", MarksSettingsViewModel::Kind::points, std::nullopt},
        {"points-shared", MarksSettingsViewModel::Kind::points, SharedPlan{true, "skipper@example.com"}},
        {"points-owner-only", MarksSettingsViewModel::Kind::points, SharedPlan{false, "skipper@example.com"}},
        {"routes", MarksSettingsViewModel::Kind::routes, std::nullopt},
        {"routes-owner-only", MarksSettingsViewModel::Kind::routes, SharedPlan{false, "skipper@example.com"}},
    };
    for (const auto& dialog : dialogs) {
        const auto kind = dialog.kind;
        const std::optional<SharedPlan> plan = dialog.plan;
        gallery.add(
            QStringLiteral("settings-delete-%1").arg(QString::fromLatin1(dialog.name)), {560, 720},
            [](QWidget* page) { buildScreen(page); },
            [kind, plan](QWidget* page) {
                // The question is worded here and not in the table, because its texts depend on
                // the language of the page.
                askInPicture(page, MarksSettingsViewModel::deleteQuestion(kind, textsOf(page), plan));
            });
    }
    gallery.add(
        QStringLiteral("settings-clear-track"), {560, 720}, [](QWidget* page) { buildScreen(page); },
        [](QWidget* page) {
            // The track length is a fixed figure and is not measured from the demo track, so
            // changing that track does not change this dialog.
            askInPicture(page, TrackSettingsViewModel::clearQuestion(textsOf(page), 5900, DistanceUnit::nauticalMiles));
        });
    gallery.add(QStringLiteral("settings-sections"), {560, 520}, [](QWidget* page) {
        // These sections stand without a settings screen around them, so the services are provided
        // directly instead of through buildScreen().
        provideServices(page);
        auto* column = new QWidget(page);
        column->setGeometry(page->rect());
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(32);
        layout->addWidget(new MarkedPointsSettingsSection(true, column));
        layout->addWidget(new RoutesSettingsSection(true, column));
        // The stretch takes the spare height, so the sections stay together at the top.
        layout->addStretch(1);
    });
}
