// The settings screen offscreen over the real settings, marks, breadcrumb and location services:
// its entries in order in both layouts, the switch between them, the track length in the chosen
// unit, and the delete and clear dialogs with their "Done" window.
#include "core/ui/settings/views/settings_screen.h"

#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/marks/views/marked_points_settings_section.h"
#include "core/ui/marks/views/routes_settings_section.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/settings/view_models/track_settings_view_model.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/core/ui/settings/support/settings_flow_doubles.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace {

using Entry = SettingsScreen::Entry;

// A stand-in for another area's section: a label naming it and whether it has its header.
SettingsScreen::SectionFactory labelled(const QString& name)
{
    // The name is captured by value, so the factory still works after this function has returned.
    // The text tells a test which flag the screen passed: "Account with header" for true, plain
    // "Account" for false.
    return [name](bool showHeader, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(name + (showHeader ? QStringLiteral(" with header") : QString()), parent);
        // The object name is the same with or without the header, so a test finds the label by
        // name and then checks its text.
        label->setObjectName(name);
        return label;
    };
}

// One set of real services over one in-memory store, lent to the window's scope, where the screens
// made as its children look for them. The constructor fills in a track and two points, makeScreen
// builds and shows a screen, and button and texts read what is visible in it.
class SettingsScreenTest : public ::testing::Test {
protected:
    // Storing the track, loading it and adding the points all come before the scope is filled, so
    // any screen made later starts with data in place.
    SettingsScreenTest()
    {
        // The track has to be in the store before load() runs. Its two points lie 0.1 degree of
        // latitude apart on one meridian, roughly 11 km, so the length is above zero, which
        // makeScreen waits for.
        store.setString(BreadcrumbDataService::kStorageKey,
                        BreadcrumbDataService::encode({{GeoPoint{10.0, 20.0}, GeoPoint{10.1, 20.0}}}));
        bool loaded = false;
        // The coroutine takes its references as parameters, not captures: the lambda object dies
        // at the end of this statement, and captures would be gone if load() suspended. Parameters
        // are kept in the coroutine's own frame.
        [](BreadcrumbDataService& track, bool& done) -> QCoro::Task<> {
            co_await track.load();
            done = true;
        }(breadcrumbs, loaded);
        // Runs the event loop until the coroutine has set the flag, which also keeps the local
        // `loaded` alive while the coroutine may still write to it.
        EXPECT_TRUE(waitUntil([&loaded] { return loaded; }));
        // Two different positions make two points, the "2" that the tests read as the count.
        annotations.getOrCreateAnnotationAtPoint(GeoPoint{10, 20});
        annotations.getOrCreateAnnotationAtPoint(GeoPoint{11, 21});
        // The services are members of this fixture, which keeps ownership; the scope only hands
        // them out.
        ServiceScope* scope = ServiceScope::scopeOf(window.get());
        scope->provideExternal(&settings);
        scope->provideExternal(&annotations);
        scope->provideExternal(&routes);
        scope->provideExternal(&breadcrumbs);
        scope->provideExternal(&location);
        // Registered under the interface type, since a lookup for ShareSink would not match the
        // recording class. The same holds for the fake timers below.
        scope->provideExternal<ShareSink>(&share);
        scope->provideExternal<TimerSource>(&timers);
    }

    // The width picks the layout: the tests get the stacked list at 600 and the split view at
    // 1000. The window is the parent and deletes the screen in the end, but a test may delete it
    // sooner to make another. A given `instruments` factory wins over `allSections`.
    SettingsScreen* makeScreen(int width, bool allSections = false, int height = 800,
                               SettingsScreen::SectionFactory instruments = {})
    {
        window->resize(width, height);
        // An empty factory leaves its entry out, so the default gives five entries and allSections
        // gives seven. Marked points and routes are the real sections in both cases.
        SettingsScreen::Sections sections{
            .account = allSections ? labelled("Account") : SettingsScreen::SectionFactory{},
            .instruments = instruments   ? instruments
                           : allSections ? labelled("Instruments")
                                         : SettingsScreen::SectionFactory{},
            .markedPoints = [](bool showHeader, QWidget* parent) -> QWidget* {
                return new MarkedPointsSettingsSection(showHeader, parent);
            },
            .routes = [](bool showHeader, QWidget* parent) -> QWidget* {
                return new RoutesSettingsSection(showHeader, parent);
            },
        };
        auto* screen = new SettingsScreen(std::move(sections), window.get());
        // The screen is sized by hand as well, since nothing here puts it in a layout that would
        // follow the window.
        screen->resize(width, height);
        window.show();
        // The first measuring of the track runs off the GUI thread.
        EXPECT_TRUE(waitUntil([screen] { return screen->track()->trackLengthMetres() > 0; }));
        // Delivers what the measured length has queued, so the labels are up to date when the test
        // reads them.
        drainPostedEvents();
        return screen;
    }

    // The visible settings button whose tooltip (or label) reads `text`.
    static SettingsButton* button(QWidget* root, const QString& text)
    {
        // The first match in child order wins, which matters when several buttons share a label.
        // Visibility is asked relative to `root`, so buttons under a hidden ancestor below it are
        // skipped. A null result means no such button, and tests use it to check that a label has
        // gone.
        for (SettingsButton* candidate : root->findChildren<SettingsButton*>()) {
            if (candidate->isVisibleTo(root) && candidate->options().buttonLabel == text)
                return candidate;
        }
        return nullptr;
    }

    // The visible styled texts under `root` in child order, duplicates included, so a test can
    // compare sequences as well as look for a single string.
    static QStringList texts(QWidget* root)
    {
        QStringList found;
        for (StyledText* text : root->findChildren<StyledText*>()) {
            if (text->isVisibleTo(root))
                found << text->text();
        }
        return found;
    }

    // Members are built in this order and destroyed in reverse. The store comes first because the
    // settings, track, points and routes are built on it; likewise the clock precedes the timers,
    // and both precede the location service.
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, clock, timers};
    BreadcrumbDataService breadcrumbs{store, clock};
    AnnotationViewModel annotations{store};
    // Built after the points and settings it refers to. The function gives a default name from a
    // number: 3 becomes "Point #3".
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          clock};
    RecordingShareSink share;
    ReviewRecording reviews;
    // Last: the screen in it goes before the services.
    TestWindow window{{600, 800}};
};

TEST_F(SettingsScreenTest, EntriesKeepTheirOrderAndSectionsWithoutAFactoryAreLeftOut)
{
    SettingsScreen* all = makeScreen(600, true);
    EXPECT_EQ(all->entries(), (QList<Entry>{Entry::units, Entry::account, Entry::instruments, Entry::track,
                                            Entry::markedPoints, Entry::routes, Entry::geostationary}));
    // The stacked list shows the other areas' sections with their headers.
    EXPECT_EQ(all->findChild<QLabel*>("Account")->text(), "Account with header");
    // Removed before the second screen is made, so the window holds one screen at a time.
    delete all;

    SettingsScreen* mine = makeScreen(600);
    EXPECT_EQ(mine->entries(),
              (QList<Entry>{Entry::units, Entry::track, Entry::markedPoints, Entry::routes, Entry::geostationary}));
    EXPECT_FALSE(mine->isWide());
    const QStringList shown = texts(mine);
    QStringList headers;
    // Headers are the texts that equal their own upper case. Digits do too, so the length check is
    // needed to drop counts such as "2"; a track length fails already because of its lower-case
    // unit.
    for (const QString& text : shown) {
        if (text == text.toUpper() && text.size() > 3)
            headers << text;
    }
    EXPECT_EQ(headers,
              (QStringList{"DISPLAY UNITS", "LOCATION TRACK", "MARKED POINTS", "ROUTES", "GEOSTATIONARY DATA"}));
    // The track header carries the length, the points header the count.
    EXPECT_TRUE(shown.contains(mine->track()->trackLengthText()));
    EXPECT_TRUE(shown.contains("2"));
}

TEST_F(SettingsScreenTest, DraggingTheListByFingerOrScrollBarEndsTextEditing)
{
    // A height of 400 makes the list overflow, so there is something to scroll. The instruments
    // slot holds a plain text field to carry the focus.
    SettingsScreen* screen = makeScreen(600, false, 400, [](bool, QWidget* parent) -> QWidget* {
        auto* field = new QLineEdit(parent);
        field->setObjectName("Field");
        return field;
    });
    // Qt gives keyboard focus only inside an active window, so this has to come before the first
    // setFocus.
    window->activateWindow();
    auto* field = screen->findChild<QLineEdit*>("Field");
    ASSERT_NE(field, nullptr);
    auto* list = screen->findChild<QScrollArea*>("SettingsList");
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the list is taller than the screen";
    // Both drags start from the top with the field focused. Resetting the bar to 0 means that a
    // value above 0 afterwards comes from that drag and not from the one before.
    const auto startEditing = [&] {
        bar->setValue(0);
        field->setFocus();
        return waitUntil([field] { return field->hasFocus(); });
    };

    // A finger drags the list up.
    ASSERT_TRUE(startEditing());
    QPointingDevice* touchScreen = QTest::createTouchDevice();
    // The finger starts 100 pixels below the centre and goes up 15 pixels a step, so after ten
    // steps it has moved 150 and is 50 above the centre.
    const QPoint start = list->viewport()->rect().center() + QPoint(0, 100);
    QTest::touchEvent(list->viewport(), touchScreen).press(0, start);
    for (int step = 1; step <= 10; ++step) {
        // The pause lets events run between the moves, so the list sees a gradual drag and not one
        // jump.
        QTest::qWait(10);
        QTest::touchEvent(list->viewport(), touchScreen).move(0, start - QPoint(0, 15 * step));
    }
    // Checked while the finger is still down, so it is the drag and not the release that took the
    // focus.
    EXPECT_FALSE(field->hasFocus()) << "a finger dragging the list ends the editing";
    EXPECT_GT(bar->value(), 0) << "and the list follows the finger";
    // Lifts the finger where the last move left it (10 * 15 = 150), so that no touch is still held
    // when the mouse part begins.
    QTest::touchEvent(list->viewport(), touchScreen).release(0, start - QPoint(0, 150));

    // The scroll bar's handle is dragged down.
    ASSERT_TRUE(startEditing());
    // The scroll bar's own method for filling this option is protected, so the fields are copied
    // by hand. The style needs range, position and page step to work out where the handle lies.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    // An empty rectangle has no useful centre, and the press would then miss the handle.
    ASSERT_FALSE(handle.isEmpty());
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, handle.center());
    // Checked between press and move: grabbing the handle is enough, without any scrolling.
    EXPECT_FALSE(field->hasFocus()) << "grabbing the list's scroll bar ends the editing";
    QTest::mouseMove(bar, handle.center() + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, handle.center() + QPoint(0, 40));
    EXPECT_GT(bar->value(), 0) << "and the list moved";
}

TEST_F(SettingsScreenTest, WideLayoutListsEntriesWithSubtitlesAndShowsTheSelectedOne)
{
    SettingsScreen* screen = makeScreen(1000, true);
    ASSERT_TRUE(screen->isWide());
    QStringList titles, subtitles;
    for (SidebarNavItem* entry : screen->wideView()->entries()) {
        titles << entry->titleText()->text();
        // Entries without a subtitle have none to ask, so an empty string stands in and both lists
        // keep one item for each entry.
        subtitles << (entry->subtitleText() ? entry->subtitleText()->text() : QString());
    }
    EXPECT_EQ(titles, (QStringList{"Display Units", "Professional Plan", "Ship Instruments", "Location Track",
                                   "Marked Points", "Routes", "Geostationary Data"}));
    EXPECT_EQ(subtitles, (QStringList{"", "", "", screen->track()->trackLengthText(), "2", "0", ""}));

    // The account section sits in the detail without its own header.
    screen->selectIndex(1);
    EXPECT_EQ(screen->wideView()->detail()->findChild<QLabel*>("Account")->text(), "Account");
    // Index 4 is the marked points: units, account, instruments and track come before it.
    SidebarNavItem* points = screen->wideView()->entries().at(4);
    QTest::mouseClick(points, Qt::LeftButton, Qt::NoModifier, points->rect().center());
    EXPECT_EQ(screen->selectedIndex(), 4);
    EXPECT_TRUE(screen->wideView()->entries().at(4)->isSelected());
    EXPECT_NE(screen->wideView()->detail()->findChild<MarkedPointsSettingsSection*>(), nullptr);

    // Narrow and back: the selection stays.
    screen->resize(700, 800);
    EXPECT_FALSE(screen->isWide());
    screen->resize(800, 800);
    ASSERT_TRUE(screen->isWide());
    EXPECT_EQ(screen->selectedIndex(), 4);

    // A new point shows in the count at once.
    annotations.getOrCreateAnnotationAtPoint(GeoPoint{12, 22});
    drainPostedEvents();
    EXPECT_EQ(screen->wideView()->entries().at(4)->subtitleText()->text(), "3");
}

TEST_F(SettingsScreenTest, ASectionThatCannotBeMadeLeavesNoGapInTheList)
{
    window->resize(600, 1600);
    // The account factory is set in both cases and differs only in its result. With false it
    // returns null, so the entry exists but has no widget, unlike an entry whose factory is empty.
    const auto sectionsWith = [](bool accountMade) {
        return SettingsScreen::Sections{
            .account = [accountMade](bool showHeader, QWidget* parent) -> QWidget* {
                return accountMade ? labelled("Account")(showHeader, parent) : nullptr;
            },
            .markedPoints = [](bool showHeader, QWidget* parent) -> QWidget* {
                return new MarkedPointsSettingsSection(showHeader, parent);
            },
        };
    };
    // Where the track header starts: after the units alone, or after the units and the account.
    const auto trackTop = [this](SettingsScreen* screen) {
        for (StyledText* text : screen->findChildren<StyledText*>()) {
            if (text->text() == "LOCATION TRACK")
                return text->mapTo(screen, QPoint(0, 0)).y();
        }
        return -1;
    };
    auto* without = new SettingsScreen(sectionsWith(false), window.get());
    without->resize(600, 1600);
    auto* with = new SettingsScreen(sectionsWith(true), window.get());
    with->resize(600, 1600);
    window.show();
    drainPostedEvents();
    QWidget* account = with->findChild<QLabel*>("Account");
    ASSERT_NE(account, nullptr);
    // What a made account adds above the track: its own height plus one scaled gap of 32. At scale
    // 1 a label 40 high would move the track down by 72. Had the null section left its gap behind,
    // the difference would be only 40.
    const int accountBlock = account->height() + qRound(AppScale::of(with, 32));
    EXPECT_GT(trackTop(without), 0);
    EXPECT_EQ(trackTop(with) - trackTop(without), accountBlock);
}

TEST_F(SettingsScreenTest, AnEntryIsSelectedByWhatItIsWhereverItStands)
{
    // The track stands at index 1 with the default sections and at index 3 with all of them, so a
    // fixed index could not pass both rounds.
    for (bool allSections : {false, true}) {
        SCOPED_TRACE(allSections);
        SettingsScreen* screen = makeScreen(1000, allSections);
        screen->show(); // the window is shown already after the first round
        drainPostedEvents();
        ASSERT_TRUE(screen->isWide());
        screen->selectEntry(Entry::track);
        EXPECT_EQ(screen->entries().at(screen->selectedIndex()), Entry::track);
        EXPECT_TRUE(texts(screen->wideView()->detail()).contains("Location Track"));
        screen->selectEntry(Entry::routes);
        EXPECT_NE(screen->wideView()->detail()->findChild<RoutesSettingsSection*>(), nullptr);
        // An entry the screen does not show leaves the choice alone.
        if (!allSections) {
            screen->selectEntry(Entry::account);
            EXPECT_EQ(screen->entries().at(screen->selectedIndex()), Entry::routes);
        }
        // The next round makes its own screen in the same window.
        delete screen;
    }
}

TEST_F(SettingsScreenTest, TrackLengthFollowsTheDistanceUnitAtOnce)
{
    SettingsScreen* screen = makeScreen(600);
    // Read once, because the length in metres does not depend on the unit. Each round formats this
    // same number with the view model's own formatter, so the test is about the text following the
    // unit and not about how it is written.
    const double metres = screen->track()->trackLengthMetres();
    for (DistanceUnit unit : {DistanceUnit::kilometers, DistanceUnit::miles, DistanceUnit::nauticalMiles}) {
        settings.setDistanceUnit(unit);
        drainPostedEvents();
        EXPECT_TRUE(texts(screen).contains(TrackSettingsViewModel::formatTrackLength(metres, unit)))
            << unitLabel(unit).toStdString();
    }
}

TEST_F(SettingsScreenTest, ClearingTheTrackShowsDoneForThreeSecondsThenResetAgain)
{
    SettingsScreen* screen = makeScreen(600);
    SettingsButton* reset = button(screen, "Reset");
    ASSERT_NE(reset, nullptr);
    // Both the points' and the track's delete buttons read "Reset": the track's is the first.
    QTest::mouseClick(reset, Qt::LeftButton, Qt::NoModifier, reset->rect().center());
    // The dialog may open only after the click has been handled, so the test waits for it before
    // using the pointer.
    ASSERT_TRUE(waitUntil([&] { return AppConfirmDialog::openIn(screen) != nullptr; }));
    AppConfirmDialog* dialog = AppConfirmDialog::openIn(screen);
    EXPECT_EQ(dialog->question().title, "Clear Track History");
    dialog->answer(true);
    ASSERT_TRUE(waitUntil([&] { return screen->track()->cleared(); }));
    drainPostedEvents();

    SettingsButton* done = button(screen, "Done");
    ASSERT_NE(done, nullptr);
    // While "Done" shows, the button is disabled, so a second click cannot ask again.
    EXPECT_TRUE(done->options().isDisabled);
    EXPECT_EQ(done->toolTip(), "Done");
    EXPECT_TRUE(texts(screen).contains("0 nm"));
    // The timers run on the fake clock: at 2999 ms "Done" is still there, and one more millisecond
    // reaches 3000 and takes it away. No real time passes.
    timers.advance(2999);
    drainPostedEvents();
    EXPECT_NE(button(screen, "Done"), nullptr);
    timers.advance(1);
    drainPostedEvents();
    EXPECT_EQ(button(screen, "Done"), nullptr);
    // The recorder is a fixture member, in place before the screen exists. The clearing asks for a
    // review under this source name.
    EXPECT_EQ(reviews.requests().first().source, "clear_track");
}

TEST_F(SettingsScreenTest, DeletingAllPointsAsksThenShowsDone)
{
    SettingsScreen* screen = makeScreen(600);
    auto* section = screen->findChild<MarkedPointsSettingsSection*>();
    ASSERT_NE(section, nullptr);
    // Searched inside the section, because the first "Reset" in the whole screen belongs to the
    // track.
    SettingsButton* reset = button(section, "Reset");
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton, Qt::NoModifier, reset->rect().center());
    // The dialog is looked up from the screen, not from the section whose button opened it.
    ASSERT_TRUE(waitUntil([&] { return AppConfirmDialog::openIn(screen) != nullptr; }));
    AppConfirmDialog* dialog = AppConfirmDialog::openIn(screen);
    EXPECT_EQ(dialog->question().title, "Delete All Points");
    EXPECT_EQ(dialog->question().cancelLabel, std::optional<QString>("Cancel"));
    dialog->answer(true);
    // The points go some time after the answer, so the label and count are read only once the list
    // is empty and the queued updates have run.
    ASSERT_TRUE(waitUntil([&] { return annotations.annotations().isEmpty(); }));
    drainPostedEvents();
    SettingsButton* done = button(section, "Done");
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->options().isDisabled);
    EXPECT_TRUE(texts(section).contains("0"));
}

} // namespace
