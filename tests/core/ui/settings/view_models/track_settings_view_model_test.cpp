/*
 * Runs the flows of the track card (clearing, exporting, continuous plotting and the length text)
 * with the real settings, breadcrumb and location services, and puts doubles at the edges only.
 * TrackFixture stores a track, loads it, builds the model and waits for its first measured length.
 * The flows are coroutines: `drain` runs one to its end, while the `hold` flags of the doubles
 * stop one halfway so that a test can act in between. Timers fire when a test advances the fake
 * source, but measuring runs on another thread and needs a real wait.
 */
#include "core/ui/settings/view_models/track_settings_view_model.h"

#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/sharing/gpx_exporter.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/utils/bidi_text.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/core/ui/settings/support/settings_flow_doubles.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tag must name a catalogue that exists, since the result is dereferenced directly. The lookup
// is kept in a local that is not const so that the catalogue can be moved out of it to the caller.
std::unique_ptr<AppLocalizations> catalogue(const char16_t* tag)
{
    AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(tag));
    return std::move(*lookup);
}

// A track of two segments: about 1.11 km along a meridian, then a lone point.
const BreadcrumbTrack kTrack{{GeoPoint{10.0, 20.0}, GeoPoint{10.01, 20.0}}, {GeoPoint{11.0, 21.0}}};

// The track card's model over the real breadcrumb service (a stored track) and the real own
// location service over a scripted platform.
struct TrackFixture {
    // Order matters here: members are built from top to bottom and destroyed in reverse. The
    // store, clock, timers and platform come before the services that are handed references to
    // them, and the model comes last so that it goes before everything it uses.
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, clock, timers};
    BreadcrumbDataService breadcrumbs{store, clock};
    RecordingShareSink share;
    // Installs its recorder as the process-wide review backend and removes it again with the
    // fixture, so two fixtures must not be alive at once.
    ReviewRecording reviews;
    ScriptedAnswers user;
    int drawnCleared = 0;
    std::unique_ptr<TrackSettingsViewModel> model;

    explicit TrackFixture(const BreadcrumbTrack& track = kTrack)
    {
        // The track has to be in the store before the load, and the load finished before the model
        // exists, or the first measuring would find no track.
        store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(track));
        drain(breadcrumbs.load());
        // The callback keeps `this`, so the fixture must stay where it was built. It only counts,
        // which is enough to show that the map was told to clear.
        model = std::make_unique<TrackSettingsViewModel>(TrackSettingsViewModel::Services{
            .settings = settings,
            .breadcrumbs = breadcrumbs,
            .location = location,
            .share = share,
            .timers = timers,
            .drawClearedTrack = [this]() -> QCoro::Task<> {
                ++drawnCleared;
                co_return;
            },
            .texts = {},
            .clock = &clock,
        });
        // The first measuring runs off the GUI thread.
        EXPECT_TRUE(waitUntil([this] { return model->trackLengthMetres() > 0 || trackIsEmpty(); }));
    }

    // Lets the constructor's wait end for a track that has no length to wait for. A track with two
    // or more points must therefore measure above zero, or that wait fails.
    bool trackIsEmpty() const { return BreadcrumbDataService::pointCount(breadcrumbs.breadcrumbs()) < 2; }

    // Runs a flow to its end while events are still processed, and fails the test if it does not
    // finish in time. Not usable on a flow held by a double, since nothing would release it during
    // the wait.
    static void drain(QCoro::Task<> task)
    {
        bool done = false;
        // Task and flag are passed as parameters, not captured: parameters live in the coroutine's
        // frame, while the lambda itself is gone at the end of this statement and its captures
        // with it.
        [](QCoro::Task<> running, bool& finished) -> QCoro::Task<> {
            co_await std::move(running);
            finished = true;
        }(std::move(task), done);
        EXPECT_TRUE(waitUntil([&done] { return done; }));
    }
};

struct LengthRow {
    const char* name;
    double metres;
    DistanceUnit unit;
    const char* text;
};

// The unrounded value picks the decimals: two below 10, one below 100, none from 100. So 9.996 km
// is still given two and reads "10.00 km", not "10.0 km". Anything under a hundredth of the unit
// reads as a plain 0: 9 m is 0.009 km and gives "0 km", 10 m gives "0.01 km".
TEST(TrackSettingsViewModelTest, TrackLengthTextPicksTheDecimalsBeforeRounding)
{
    const LengthRow rows[] = {
        {"empty in km", 0, DistanceUnit::kilometers, "0 km"},
        {"empty in nm", 0, DistanceUnit::nauticalMiles, "0 nm"},
        {"empty in mi", 0, DistanceUnit::miles, "0 mi"},
        {"below a hundredth", 9, DistanceUnit::kilometers, "0 km"},
        {"a hundredth", 10, DistanceUnit::kilometers, "0.01 km"},
        {"9.994 km keeps two decimals", 9994, DistanceUnit::kilometers, "9.99 km"},
        {"9.996 km rounds up with two", 9996, DistanceUnit::kilometers, "10.00 km"},
        {"99.96 km rounds up with one", 99960, DistanceUnit::kilometers, "100.0 km"},
        {"from 100 none", 153000, DistanceUnit::kilometers, "153 km"},
        {"nautical miles", 6019, DistanceUnit::nauticalMiles, "3.25 nm"},
        {"miles", 68718, DistanceUnit::miles, "42.7 mi"},
    };
    for (const LengthRow& row : rows)
        EXPECT_EQ(TrackSettingsViewModel::formatTrackLength(row.metres, row.unit), QString::fromUtf8(row.text))
            << row.name;
}

// `value` is the number expected in the message and is read only when `withLength` is set.
struct ClearRow {
    const char* name;
    double metres;
    DistanceUnit unit;
    bool withLength;
    const char* value;
};

// The limit is compared in metres, before conversion, and must be exceeded: 1.0 m leaves the
// length out, 1.5 m names it even though it reads "0.00" in nautical miles. The question keeps two
// decimals above 10 as well, so 12345 m is "12.35" here where the card's own text would have one
// decimal.
TEST(TrackSettingsViewModelTest, ClearQuestionNamesTheLengthOnlyAboveOneMetre)
{
    const std::unique_ptr<AppLocalizations> en = catalogue(u"en");
    const ClearRow rows[] = {
        {"half a metre", 0.5, DistanceUnit::kilometers, false, ""},
        {"exactly one metre", 1.0, DistanceUnit::kilometers, false, ""},
        {"one and a half metres", 1.5, DistanceUnit::nauticalMiles, true, "0.00"},
        {"five metres", 5, DistanceUnit::nauticalMiles, true, "0.00"},
        {"a long track", 12345, DistanceUnit::kilometers, true, "12.35"},
    };
    for (const ClearRow& row : rows) {
        const ConfirmQuestion question = TrackSettingsViewModel::clearQuestion(*en, row.metres, row.unit);
        // Built from the catalogue so that the wording can change without touching the test.
        // Number and unit are isolated separately, as the model must do it, because the isolating
        // marks are part of the compared string.
        const QString expected = row.withLength
                                     ? en->dialogClearTrackMessageWithLength(BidiText::isolateLtr(
                                                                                 QString::fromUtf8(row.value)),
                                                                             BidiText::isolateLtr(unitLabel(row.unit)))
                                     : en->dialogClearTrackMessage();
        EXPECT_EQ(question.message, expected) << row.name;
        EXPECT_EQ(question.title, en->dialogClearTrackTitle()) << row.name;
        EXPECT_EQ(question.confirmLabel, en->dialogYesDelete()) << row.name;
        EXPECT_EQ(question.cancelLabel, en->dialogCancel()) << row.name;
        EXPECT_TRUE(question.isDestructive) << row.name;
    }
}

TEST(TrackSettingsViewModelTest, ConfirmedClearEmptiesTrackStoreAndMapThenShowsDoneForThreeSeconds)
{
    TrackFixture f;
    // Taken before the clear, which sets the length to zero; the message check below needs the
    // length the user was asked about.
    const double before = f.model->trackLengthMetres();
    EXPECT_NEAR(before, BreadcrumbDataService::totalLength(kTrack), 1e-6);

    TrackFixture::drain(f.model->confirmClearTrack(f.user.ask()));

    ASSERT_EQ(f.user.asked.size(), 1);
    const std::unique_ptr<AppLocalizations> en = catalogue(u"en");
    // Nothing is stored for the distance unit, so the question uses nautical miles: about 1.11 km
    // times 0.000539957 per metre is about 0.60.
    EXPECT_EQ(f.user.asked[0].message,
              en->dialogClearTrackMessageWithLength(BidiText::isolateLtr(QString::number(before * 0.000539957, 'f', 2)),
                                                    BidiText::isolateLtr(u"nm")));
    EXPECT_EQ(BreadcrumbDataService::pointCount(f.breadcrumbs.breadcrumbs()), 0);
    // The key is removed, not overwritten with an empty track.
    EXPECT_FALSE(f.store.contains(BreadcrumbDataService::kStorageKey));
    EXPECT_EQ(f.drawnCleared, 1);
    EXPECT_EQ(f.model->trackLengthMetres(), 0);
    EXPECT_EQ(f.model->trackLengthText(), "0 nm");
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(f.reviews.requests(), (QList<RecordedReviews::Request>{{"clear_track", 1.0}}));

    EXPECT_TRUE(f.model->cleared());
    // One millisecond short of three seconds and then the last one, which fixes the limit from
    // both sides.
    f.timers.advance(2999);
    EXPECT_TRUE(f.model->cleared());
    f.timers.advance(1);
    EXPECT_FALSE(f.model->cleared());
}

TEST(TrackSettingsViewModelTest, CancelledClearKeepsEverything)
{
    TrackFixture f;
    f.user.answer = false;
    TrackFixture::drain(f.model->confirmClearTrack(f.user.ask()));
    EXPECT_EQ(f.user.asked.size(), 1);
    // Both segments are intact: two points in the first and the lone one in the second.
    EXPECT_EQ(BreadcrumbDataService::pointCount(f.breadcrumbs.breadcrumbs()), 3);
    EXPECT_TRUE(f.store.contains(BreadcrumbDataService::kStorageKey));
    EXPECT_EQ(f.drawnCleared, 0);
    EXPECT_FALSE(f.model->cleared());
    EXPECT_TRUE(f.reviews.requests().isEmpty());
}

TEST(TrackSettingsViewModelTest, ExportSharesTheTrackAsGpxThenAsksForAReview)
{
    TrackFixture f;
    // Noon in the system's own zone, so the local date is 5 March on any machine. It is set after
    // the model was built, which shows that the date is read at the time of the export.
    f.clock.set(QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::systemTimeZone()));
    TrackFixture::drain(f.model->exportTrack());
    ASSERT_EQ(f.share.shared.size(), 1u);
    EXPECT_EQ(f.share.shared[0].bytes, GpxExporter::generateTrackGpx(kTrack).toUtf8());
    EXPECT_EQ(f.share.shared[0].mimeType, "application/gpx+xml");
    EXPECT_EQ(f.share.shared[0].fileName, "kelvara-track-2025-03-05.gpx") << "named for the day of the export";
    EXPECT_EQ(f.reviews.requests(), (QList<RecordedReviews::Request>{{"export_track", 0.1}}));

    // A share sheet that fails ends the export without a review prompt.
    f.share.failure = QStringLiteral("no sheet");
    // The sink records the bytes before it answers its failure, so the share count goes up to two
    // while the review count stays at one.
    TrackFixture::drain(f.model->exportTrack());
    EXPECT_EQ(f.share.shared.size(), 2u);
    EXPECT_EQ(f.reviews.requests().size(), 1);
}

TEST(TrackSettingsViewModelTest, AClearOrExportStartedWhileOneRunsIsIgnored)
{
    TrackFixture f;
    // An export waits at the share sheet: a clear and a second export do nothing.
    f.share.hold = true;
    bool exported = false;
    // Started without `drain`, which would wait for the end of a flow that is being held. The flag
    // shows later whether it got there.
    [](TrackSettingsViewModel& model, bool& done) -> QCoro::Task<> {
        co_await model.exportTrack();
        done = true;
    }(*f.model, exported);
    ASSERT_EQ(f.share.held.size(), 1u);
    EXPECT_TRUE(f.model->busy());
    // These return although the export is still held: a flow that finds another running ends at
    // once and is not queued for later. The user is not even asked.
    TrackFixture::drain(f.model->confirmClearTrack(f.user.ask()));
    TrackFixture::drain(f.model->exportTrack());
    EXPECT_TRUE(f.user.asked.isEmpty());
    EXPECT_EQ(f.share.shared.size(), 1u);
    f.share.held[0]->release();
    // Checked without a wait, because releasing the gate runs the rest of the export before
    // `release` returns.
    EXPECT_TRUE(exported);
    EXPECT_FALSE(f.model->busy());

    // A clear waits at its dialog: an export does nothing.
    f.user.hold = true;
    // With the sink no longer holding, an export that was not ignored would run through and raise
    // the share count to two.
    f.share.hold = false;
    bool clearedFlow = false;
    [](TrackSettingsViewModel& model, AskConfirmation ask, bool& done) -> QCoro::Task<> {
        co_await model.confirmClearTrack(std::move(ask));
        done = true;
    }(*f.model, f.user.ask(), clearedFlow);
    // The export below must start while the dialog is open, so the test first waits until the
    // question has reached the user.
    ASSERT_TRUE(waitUntil([&f] { return f.user.held.size() == 1; }));
    TrackFixture::drain(f.model->exportTrack());
    EXPECT_EQ(f.share.shared.size(), 1u);
    f.user.held[0]->release();
    ASSERT_TRUE(waitUntil([&clearedFlow] { return clearedFlow; }));
    EXPECT_TRUE(f.model->cleared());
}

// `granted` is the platform's answer if it is asked, `stored` is the switch after the flow, and
// `permissionRequests` is how often the platform was asked.
struct PlottingRow {
    const char* name;
    bool turnOn;
    bool confirm;
    LocationPermission granted;
    bool stored;
    int permissionRequests;
};

// Turning on goes through the confirmation first, then the permission, then the store, and a
// refusal at either step stops it. Permission while in use is enough. Turning off needs neither.
TEST(TrackSettingsViewModelTest, ContinuousPlottingNeedsConfirmationAndPermission)
{
    const PlottingRow rows[] = {
        {"confirmed, allowed while in use", true, true, LocationPermission::whileInUse, true, 1},
        {"confirmed, allowed always", true, true, LocationPermission::always, true, 1},
        {"confirmed, refused", true, true, LocationPermission::denied, false, 1},
        {"confirmed, refused for ever", true, true, LocationPermission::deniedForever, false, 1},
        {"cancelled asks for no permission", true, false, LocationPermission::always, false, 0},
        {"turned off", false, true, LocationPermission::always, false, 0},
    };
    for (const PlottingRow& row : rows) {
        TrackFixture f;
        // Starts from a stored "on", so that turning off has something to change.
        if (!row.turnOn)
            f.settings.setBackgroundLocationEnabled(true);
        f.user.answer = row.confirm;
        // Permission starts out denied, so turning on has to ask for it and receives the row's
        // answer.
        f.platform.permission = LocationPermission::denied;
        f.platform.answerToRequest = row.granted;
        int notified = 0;
        QObject::connect(f.model.get(), &TrackSettingsViewModel::changed, [&notified] { ++notified; });
        TrackFixture::drain(f.model->setContinuousPlotting(row.turnOn, f.user.ask()));
        EXPECT_EQ(f.settings.backgroundLocationEnabled(), row.stored) << row.name;
        // Stored only when it changed: on when allowed, off when turned off.
        const std::optional<bool> written = row.turnOn ? (row.stored ? std::optional(true) : std::nullopt)
                                                       : std::optional(false);
        // After a refusal or a cancel the key must be absent, which is not the same as a stored
        // false; turning off does store false.
        EXPECT_EQ(f.store.getBool("background_location_enabled"), written) << row.name;
        EXPECT_EQ(f.platform.permissionRequests, row.permissionRequests) << row.name;
        EXPECT_EQ(f.user.asked.size(), row.turnOn ? 1 : 0) << row.name;
        if (row.turnOn) {
            EXPECT_FALSE(f.user.asked[0].isDestructive) << row.name;
        }
        // The switch reads the model again however the flow ended.
        EXPECT_GE(notified, 1) << row.name;
    }
}

// A new unit only rewrites the text from the metres already held, so it is announced at once. The
// length itself is measured again by the ten-second timer, not when the track changes.
TEST(TrackSettingsViewModelTest, LengthTextFollowsTheUnitAtOnceAndTheTrackEveryTenSeconds)
{
    TrackFixture f;
    int notified = 0;
    QObject::connect(f.model.get(), &TrackSettingsViewModel::changed, [&notified] { ++notified; });
    const double metres = f.model->trackLengthMetres();
    f.settings.setDistanceUnit(DistanceUnit::kilometers);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(f.model->trackLengthText(), TrackSettingsViewModel::formatTrackLength(metres, DistanceUnit::kilometers));

    // The track grows (read back from the store); the next refresh measures it.
    const BreadcrumbTrack longer{{GeoPoint{10.0, 20.0}, GeoPoint{10.5, 20.0}}};
    f.store.setString(BreadcrumbDataService::kStorageKey, BreadcrumbDataService::encode(longer));
    TrackFixture::drain(f.breadcrumbs.load());
    // The service already holds the longer track, but the model must not show it a millisecond
    // early. Draining posted events gives a result that was sent too soon the chance to arrive
    // before the check.
    f.timers.advance(9999);
    drainPostedEvents();
    EXPECT_NEAR(f.model->trackLengthMetres(), metres, 1e-6);
    f.timers.advance(1);
    // Measuring takes place off this thread, so the new length needs a wait. The margin of one
    // metre keeps rounding noise from ending it; half a degree of latitude is about 55 km, far
    // above that.
    ASSERT_TRUE(waitUntil([&] { return f.model->trackLengthMetres() > metres + 1; }));
    EXPECT_NEAR(f.model->trackLengthMetres(), BreadcrumbDataService::totalLength(longer), 1e-6);
}

} // namespace
