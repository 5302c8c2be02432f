/*
 * Exercises the export and the deletion of all points or all routes, with the real annotation and
 * route view models over a store in memory. Doubles record what was shared, which reviews were
 * requested and what the user was asked, and a fake clock drives the timers. Each test fills the
 * fixture first, then takes a model for one kind and runs its coroutine to the end before looking
 * at the view models and the recordings. The wording of the delete question and the GPX text are
 * also checked directly through static functions.
 */
#include "core/ui/marks/view_models/marks_settings_view_model.h"

#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/bidi_text.h"
#include "tests/core/ui/settings/support/settings_flow_doubles.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = MarksSettingsViewModel::Kind;

std::unique_ptr<AppLocalizations> english()
{
    // The lookup result owns the texts, so they are moved out of it before it goes out of scope.
    AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(u"en"));
    return std::move(*lookup);
}

// Members are in the order of their needs: the settings and annotations are built on the store,
// the timers on the clock, and the routes on all but the timers. A model works on these same
// objects, so it must not outlive the fixture.
struct MarksFixture {
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    AnnotationViewModel annotations{store};
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          clock};
    RecordingShareSink share;
    ReviewRecording reviews;
    ScriptedAnswers user;

    std::unique_ptr<MarksSettingsViewModel> model(Kind kind)
    {
        return std::make_unique<MarksSettingsViewModel>(kind,
                                                        MarksSettingsViewModel::Services{.annotations = annotations,
                                                                                         .routes = routes,
                                                                                         .share = share,
                                                                                         .timers = timers,
                                                                                         .texts = {}});
    }

    // Returns the id, because a MapRoute lists its points by id.
    QString point(double lat, double lon) { return annotations.getOrCreateAnnotationAtPoint(GeoPoint{lat, lon}).id; }

    static void run(QCoro::Task<> task)
    {
        bool done = false;
        // The task and the flag are passed as parameters and not captured. Parameters live in the
        // coroutine's frame, while the lambda is a temporary that is gone by the time the
        // coroutine resumes, and captures would go with it. The flag is a reference to a local,
        // which holds as long as the wait below sees the task finish.
        [](QCoro::Task<> running, bool& finished) -> QCoro::Task<> {
            co_await std::move(running);
            finished = true;
        }(std::move(task), done);
        EXPECT_TRUE(waitUntil([&done] { return done; }));
    }
};

TEST(MarksSettingsViewModelTest, RoutesExportKeepsRoutesOfTwoOrMoreResolvablePoints)
{
    MarksFixture f;
    const QString a = f.point(10, 20), b = f.point(11, 21), c = f.point(12, 22), d = f.point(13, 23);
    f.routes.upsertExternal(MapRoute{"route-1", {a, b}});
    f.routes.upsertExternal(MapRoute{"route-2", {b, c, d}});
    // One of its two points is gone: left out.
    f.routes.upsertExternal(MapRoute{"route-3", {a, QStringLiteral("1.000, 1.000")}});

    // Route 1 gives two points and route 2 three, so five <wpt> elements are expected: b belongs
    // to both routes and is written twice. Route 3 has one point left and drops out, leaving two
    // <rte>.
    const QString text = MarksSettingsViewModel::routesGpx(f.annotations.annotations(), f.routes.routes());
    EXPECT_EQ(text.count(QStringLiteral("<wpt ")), 5);
    EXPECT_EQ(text.count(QStringLiteral("<rte>")), 2);
    const AnnotationTable points = f.annotations.annotations();
    EXPECT_EQ(text, GpxExporter::generateRoutesGpx(
                        {{*points.find(a), *points.find(b)}, {*points.find(b), *points.find(c), *points.find(d)}}));

    // Nothing to keep: the header and the closing line only.
    EXPECT_EQ(MarksSettingsViewModel::routesGpx(f.annotations.annotations(), RouteTable{}),
              GpxExporter::generateRoutesGpx({}));
}

TEST(MarksSettingsViewModelTest, ExportsShareOneGpxDocumentThenAskForAReview)
{
    MarksFixture f;
    const QString a = f.point(10, 20), b = f.point(11, 21);
    f.routes.upsertExternal(MapRoute{"route-1", {a, b}});
    const AnnotationTable points = f.annotations.annotations();

    // The temporary model lives until the end of the whole statement, thus until run() has seen
    // the export finish.
    MarksFixture::run(f.model(Kind::points)->exportAll());
    MarksFixture::run(f.model(Kind::routes)->exportAll());
    ASSERT_EQ(f.share.shared.size(), 2u);
    EXPECT_EQ(f.share.shared[0].bytes, GpxExporter::generateWaypointsGpx({*points.find(a), *points.find(b)}).toUtf8());
    EXPECT_EQ(f.share.shared[1].bytes, GpxExporter::generateRoutesGpx({{*points.find(a), *points.find(b)}}).toUtf8());
    // Each export offers a name of its own.
    EXPECT_EQ(f.share.shared[0].fileName, "kelvara-points.gpx");
    EXPECT_EQ(f.share.shared[1].fileName, "kelvara-routes.gpx");
    for (const SharedBytes& shared : f.share.shared)
        EXPECT_EQ(shared.mimeType, "application/gpx+xml");
    // One request for each export, in the order they ran, with 0.1 where a deletion asks with 1.0.
    EXPECT_EQ(f.reviews.requests(),
              (QList<RecordedReviews::Request>{{"export_waypoints", 0.1}, {"export_routes", 0.1}}));
}

// Holds the wanted question for one kind and plan; an empty cancel means that the dialog has a
// single button.
struct QuestionRow {
    const char* name;
    Kind kind;
    std::optional<SharedPlan> plan;
    QString title;
    QString message;
    QString confirm;
    std::optional<QString> cancel;
    bool destructive;
};

TEST(MarksSettingsViewModelTest, DeleteQuestionForNoTeamTheOwnerAndAMember)
{
    const std::unique_ptr<AppLocalizations> en = english();
    const QString owner = QStringLiteral("skipper@example.com");
    // The address stays whole and left to right inside a sentence of any direction.
    const QString isolated = BidiText::isolateLtr(owner);
    // Without a team the plain warning appears, and the owner gets the shared wording with the
    // address. A member who does not own the plan gets a notice only: one button to close it, no
    // cancel, and nothing marked as destructive.
    const QuestionRow rows[] = {
        {"points, no team", Kind::points, std::nullopt, en->dialogDeletePointsTitle(), en->dialogDeletePointsMessage(),
         en->dialogYesDelete(), en->dialogCancel(), true},
        {"points, the owner", Kind::points, SharedPlan{true, owner}, en->dialogDeletePointsTitle(),
         en->dialogDeletePointsMessageShared(isolated), en->dialogYesDelete(), en->dialogCancel(), true},
        {"points, a member", Kind::points, SharedPlan{false, owner}, en->dialogDeletePointsOwnerOnlyTitle(),
         en->dialogDeletePointsOwnerOnlyMessage(isolated), en->accountDone(), std::nullopt, false},
        {"routes, no team", Kind::routes, std::nullopt, en->dialogDeleteAllRoutesTitle(),
         en->dialogDeleteAllRoutesMessage(), en->dialogYesDelete(), en->dialogCancel(), true},
        {"routes, the owner", Kind::routes, SharedPlan{true, owner}, en->dialogDeleteAllRoutesTitle(),
         en->dialogDeleteAllRoutesMessageShared(isolated), en->dialogYesDelete(), en->dialogCancel(), true},
        {"routes, a member", Kind::routes, SharedPlan{false, owner}, en->dialogDeleteAllRoutesOwnerOnlyTitle(),
         en->dialogDeleteAllRoutesOwnerOnlyMessage(isolated), en->accountDone(), std::nullopt, false},
    };
    for (const QuestionRow& row : rows) {
        const ConfirmQuestion expected{row.title, row.message, row.confirm, row.cancel, row.destructive};
        EXPECT_EQ(MarksSettingsViewModel::deleteQuestion(row.kind, *en, row.plan), expected) << row.name;
    }
}

// The answer and the outcome are separate columns because they can differ: a member who says yes
// still deletes nothing.
struct DeleteRow {
    const char* name;
    Kind kind;
    std::optional<SharedPlan> plan;
    bool confirm;
    bool deleted;
};

TEST(MarksSettingsViewModelTest, DeleteAllRemovesOnlyWhenConfirmedAndAllowed)
{
    const DeleteRow rows[] = {
        {"points confirmed", Kind::points, std::nullopt, true, true},
        {"points cancelled", Kind::points, std::nullopt, false, false},
        {"points by the owner", Kind::points, SharedPlan{true, "o@example.com"}, true, true},
        {"points by a member", Kind::points, SharedPlan{false, "o@example.com"}, true, false},
        {"routes confirmed", Kind::routes, std::nullopt, true, true},
        {"routes by a member", Kind::routes, SharedPlan{false, "o@example.com"}, true, false},
    };
    for (const DeleteRow& row : rows) {
        // Each row gets a fresh fixture, so a deletion in one cannot empty the tables of the next.
        MarksFixture f;
        const QString a = f.point(10, 20), b = f.point(11, 21);
        f.routes.upsertExternal(MapRoute{"route-1", {a, b}});
        f.user.answer = row.confirm;
        std::unique_ptr<MarksSettingsViewModel> model = f.model(row.kind);
        MarksFixture::run(model->confirmDeleteAll(row.plan, f.user.ask()));
        // The user is asked once in every row, including the member, for whom the question is only
        // a notice.
        EXPECT_EQ(f.user.asked.size(), 1) << row.name;
        const bool points = row.kind == Kind::points;
        EXPECT_EQ(f.annotations.annotations().size(), points && row.deleted ? 0 : 2) << row.name;
        // Each kind is deleted on its own. After "points confirmed" no points remain but the route
        // is still in its table; after "routes confirmed" both points stay.
        EXPECT_EQ(f.routes.routes().size(), !points && row.deleted ? 0 : 1) << row.name;
        // The model counts its own kind: 0 after a deletion, otherwise the 2 points or the 1 route
        // set up above.
        EXPECT_EQ(model->count(), row.deleted ? 0 : points ? 2 : 1) << row.name;
        EXPECT_EQ(model->justDeleted(), row.deleted) << row.name;
        const QString source = points ? QStringLiteral("delete_points") : QStringLiteral("delete_routes");
        // A review is requested only after something was really deleted; a cancelled or refused
        // deletion requests none.
        const QList<RecordedReviews::Request> expected = row.deleted ? QList<RecordedReviews::Request>{{source, 1.0}}
                                                                     : QList<RecordedReviews::Request>{};
        EXPECT_EQ(f.reviews.requests(), expected) << row.name;
    }
}

TEST(MarksSettingsViewModelTest, DoneLastsThreeSecondsAndIgnoresAnotherDelete)
{
    MarksFixture f;
    f.point(10, 20);
    std::unique_ptr<MarksSettingsViewModel> model = f.model(Kind::points);
    MarksFixture::run(model->confirmDeleteAll(std::nullopt, f.user.ask()));
    ASSERT_TRUE(model->justDeleted());
    // While the done state lasts, a second attempt returns without a question, so the count of
    // questions stays at 1.
    MarksFixture::run(model->confirmDeleteAll(std::nullopt, f.user.ask()));
    EXPECT_EQ(f.user.asked.size(), 1);
    // Both sides of the limit are tested: at 2999 ms the state still holds, and one millisecond
    // later, at exactly 3000, it has ended.
    f.timers.advance(2999);
    EXPECT_TRUE(model->justDeleted());
    f.timers.advance(1);
    EXPECT_FALSE(model->justDeleted());
}

} // namespace
