// The instruments section, its source cards and the failover editor over the real instruments
// view model (hub, fusion, links to loopback peers, an in-memory store), on the offscreen
// platform with real clicks and key presses. The cards' save delay runs on a fake timer source,
// so each check fires it instead of waiting.
#include "core/l10n/localization_scope.h"
#include "core/ui/instruments/views/instruments_settings_section.h"
#include "core/ui/widgets/style/app_scale.h"

#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/instruments/views/instruments_failover_section.h"
#include "core/ui/instruments/views/instruments_source_card.h"
#include "core/ui/instruments/views/source_status_badges.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/layout/snack_bar.h"
#include "core/ui/widgets/settings/settings_expandable.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/style/styled_text.h"
#include "tests/core/data/services/instruments/discovery/discovery_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/task_results.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QTcpServer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// The subnet prefix lookup is replaced by one that finds none, so a scan does not take addresses
// from the network of the machine running the tests. Tests that scan add their own loopback
// gateway to these tables.
DiscoveryTables quietTables()
{
    DiscoveryTables tables;
    tables.subnetPrefix = [] { return std::optional<QString>(); };
    return tables;
}

// The id serves as the name too. Fields not set here keep the defaults of NmeaSourceConfig, which
// is where the baud rate of 38400 expected further down comes from.
NmeaSourceConfig source(const char* id, NmeaTransport transport, int port, QString host = {})
{
    NmeaSourceConfig s;
    s.id = QString::fromLatin1(id);
    s.name = s.id;
    s.transport = transport;
    s.port = port;
    s.host = std::move(host);
    return s;
}

// A window holding the instruments section over a view model of its own.
struct InstrumentsScreen {
    // Builds from the inside out: serial ports, view model, stored sources, then the section and
    // the window around it. The section is made last so that it finds the stored sources already
    // in the model.
    explicit InstrumentsScreen(QList<NmeaSourceConfig> stored = {}, QStringList serialPorts = {},
                               DiscoveryTables tables = quietTables())
    {
        // Set before the view model is made, because the model is given this backend in its
        // environment.
        serial.ports = std::move(serialPorts);
        // The environment mixes two kinds of time: `timers` moves when a test advances it, while
        // the last field is the real Qt timer source, so whatever it drives takes real time.
        model = std::make_unique<InstrumentsViewModel>([] { return false; }, location,
                                                       InstrumentsEnvironment{prefs, clock, timers, serial, telemetry,
                                                                              std::move(tables),
                                                                              &QtTimerSource::instance()});
        // The two are tied both ways: the model was given the location service, and the service
        // now takes the model's positions as its external source.
        location.attachExternalSource(model->positions());
        // Loading finishes through the event loop, so it is awaited before any source is written
        // to the model.
        EXPECT_TRUE(waitUntil([this] { return model->isLoaded(); }));
        // Each write is finished before the next starts, so the sources arrive in the order of the
        // list. The failover tests count on "a" coming before "b".
        for (const NmeaSourceConfig& s : stored)
            EXPECT_TRUE(finishTask(model->upsertSource(s)));
        auto* scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // The cards get a timer source of their own, so firing a pending save does not move the
        // clock or the timers of the view model.
        section = new InstrumentsSettingsSection(*model, true, content, cardTimers);
        column->addWidget(section);
        // Takes up the spare height, so the section stays at the top instead of being stretched
        // over the window.
        column->addStretch(1);
        scroll->setWidget(content);
        auto* root = new QVBoxLayout(window.get());
        root->setContentsMargins(0, 0, 0, 0);
        root->addWidget(scroll);
        window.show();
        settle();
    }
    // The view model is shut down and awaited in the destructor body, while the store, the serial
    // backend and the telemetry it refers to still exist.
    ~InstrumentsScreen() { EXPECT_TRUE(finishTask(model->dispose())); }

    static void settle() { drainPostedEvents(); }
    // Fires the cards' pending saves and lets the store follow.
    void fireSaves()
    {
        // One step past the delay, so a save that falls due exactly at its end has fired for
        // certain.
        cardTimers.advance(InstrumentsSourceCard::kSaveDelay.count() + 1);
        settle();
        // The result is ignored on purpose: this gives the store up to a second to follow, and
        // running out of time is no failure by itself.
        waitUntil([] { return drainPostedEvents(1); }, 1s);
        settle();
    }
    // Reads from the view model and not from the card, so a test can tell what was saved from what
    // a field merely shows. An unknown id fails the test and returns a default config, which lets
    // the caller run on.
    NmeaSourceConfig stored(const QString& id) const
    {
        for (const NmeaSourceConfig& s : model->sources()) {
            if (s.id == id)
                return s;
        }
        ADD_FAILURE() << "no source " << id.toStdString();
        return {};
    }
    InstrumentsSourceCard* onlyCard() const
    {
        const QList<InstrumentsSourceCard*> cards = section->cards();
        EXPECT_EQ(cards.size(), 1);
        // value(0) gives a null pointer for an empty list where an index would be out of bounds,
        // so callers can still check the result.
        return cards.value(0);
    }
    // Fields are matched by the controller they edit through. The result is null when the card
    // holds no such field at the moment, for example when it belongs to a part that has not been
    // opened yet.
    SettingsTextField* fieldOf(InstrumentsSourceCard* card, TextFieldController* controller) const
    {
        for (SettingsTextField* field : card->findChildren<SettingsTextField*>()) {
            if (field->controller() == controller)
                return field;
        }
        return nullptr;
    }
    // Opens `card` through its header, as a tap does.
    void open(InstrumentsSourceCard* card)
    {
        QTest::mouseClick(card->surface()->header(), Qt::LeftButton);
        settle();
    }
    // Picks a row of the add menu by its index (0 TCP, 1 UDP, 2 SERIAL) and returns the id of the
    // new source, found as the one id that was not in the model before. An empty string means that
    // nothing was added.
    QString addFromMenu(int option)
    {
        const QStringList before = ids();
        // The fatal ASSERT macros need a function returning void, so the check is made here and
        // the early return follows separately.
        EXPECT_NE(section->addMenu(), nullptr);
        if (!section->addMenu())
            return {};
        section->addMenu()->openMenu();
        QWidget* panel = section->addMenu()->menuPanel();
        EXPECT_NE(panel, nullptr);
        QList<TapArea*> items = panel->findChildren<TapArea*>();
        QTest::mouseClick(items.value(option), Qt::LeftButton);
        // Adding goes on after the click returns. Both signs are awaited, the extra source and the
        // open id, because the source could be in the list before its card is marked open.
        waitUntil([&] { return ids().size() == before.size() + 1 && model->expandedSourceId(); });
        settle();
        for (const QString& id : ids()) {
            if (!before.contains(id))
                return id;
        }
        return {};
    }
    QStringList ids() const
    {
        QStringList list;
        for (const NmeaSourceConfig& s : model->sources())
            list.append(s.id);
        return list;
    }

    // The order of these members matters. The timers take the clock's address, and the location
    // service takes the platform, clock and timers, so those come first. Destruction runs
    // backwards: the window with its section goes before the model, and the model before what it
    // refers to.
    FakeClock clock;
    FakeTimerSource timers{&clock};
    // Has no clock attached, unlike `timers`; fireSaves() is what advances it.
    FakeTimerSource cardTimers;
    MemoryPreferenceStore prefs;
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, clock, timers};
    // Held by pointer because it is made in the constructor body, after the serial ports are set.
    std::unique_ptr<InstrumentsViewModel> model;
    TestWindow window{{900, 900}};
    // Not owned here: the section belongs to the widget tree of the window and goes with it.
    InstrumentsSettingsSection* section = nullptr;
};

// Replaces a field's text as a user would: select everything, type.
void retype(SettingsTextField* field, const QString& text)
{
    // Focus comes first, so that a later clearFocus() counts as really leaving the field.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

TEST(InstrumentsSettingsSectionTest, TheAddMenuShowsItsWholeLabelInEveryLanguage)
{
    InstrumentsScreen screen;
    // Searched among the direct children alone, since this is the scope at the top of the window
    // from which the widgets below take their language.
    auto* scope = screen.window->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scope, nullptr);
    for (const char* language : {"en", "ar", "he", "ja", "fil", "th"}) {
        SCOPED_TRACE(language);
        scope->setPreferredLocales({AppLocale::parse(QString::fromLatin1(language))});
        // Built in the language, as the settings screen builds it again on a change.
        auto* section = new InstrumentsSettingsSection(*screen.model, true, screen.window.get());
        // This second section is in no layout, so it gets its size by hand; without that the
        // button would not be laid out at a realistic width.
        section->setGeometry(0, 0, 600, 400);
        section->show();
        screen.settle();
        SettingsMenuButton* add = section->addMenu();
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->button()->labelText()->text(), AppLocalizations::of(section)->settingsInstrumentsAdd());
        // The button has to grow with its label. The next check sets the lower bound: a short
        // label still gets the scaled minimum width, rounded to whole pixels.
        EXPECT_FALSE(add->button()->labelText()->isTruncated());
        EXPECT_GE(add->button()->width(), qRound(AppScale::settingsMenuButtonMinWidth(section)));
        // Removed at once, so that the section for the next language does not share the window
        // with this one.
        delete section;
    }
}

TEST(InstrumentsSettingsSectionTest, AddedSourcesOpenWithTheirDefaults)
{
    struct Case {
        const char* name;
        int option; // TCP, UDP, SERIAL
        QStringList serialPorts;
        NmeaTransport transport;
        QString host;
        int port;
        QString serialPort;
        QString cardName;
    };
    // TCP starts with the loopback host and port 10110, UDP with port 10112 and no host. Serial
    // keeps port 0 and takes the first port in the order the backend lists them, not sorted:
    // ttyUSB1 wins over ttyUSB0 in the last case.
    const Case cases[] = {
        {"tcp", 0, {}, NmeaTransport::tcp, QStringLiteral("127.0.0.1"), 10110, {}, QStringLiteral("TCP")},
        {"udp", 1, {}, NmeaTransport::udp, {}, 10112, {}, QStringLiteral("UDP")},
        {"serial without ports", 2, {}, NmeaTransport::serial, {}, 0, {}, QStringLiteral("SERIAL")},
        {"serial takes the first port",
         2,
         {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/ttyUSB0")},
         NmeaTransport::serial,
         {},
         0,
         QStringLiteral("/dev/ttyUSB1"),
         QStringLiteral("SERIAL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so the source added is the sole one and onlyCard() holds.
        InstrumentsScreen screen({}, c.serialPorts);
        EXPECT_TRUE(screen.section->cards().isEmpty());
        const QString id = screen.addFromMenu(c.option);
        ASSERT_FALSE(id.isEmpty());
        // Runs any save the new card may have pending before the store is read, so the check also
        // covers that opening the card does not change the defaults.
        screen.fireSaves();
        const NmeaSourceConfig stored = screen.stored(id);
        EXPECT_EQ(stored.name, c.cardName);
        EXPECT_EQ(stored.transport, c.transport);
        EXPECT_EQ(stored.host, c.host);
        EXPECT_EQ(stored.port, c.port);
        EXPECT_EQ(stored.serialPort, c.serialPort);
        InstrumentsSourceCard* card = screen.onlyCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isExpanded()) << "the new card opens";
        EXPECT_EQ(screen.model->expandedSourceId(), id);
        // Port 0 means that there is none, and it shows as an empty field rather than as "0".
        EXPECT_EQ(card->portText()->text(), c.port > 0 ? QString::number(c.port) : QString());
        EXPECT_EQ(card->hostText()->text(), c.host);

        // The connection badge waits or fails until a feed answers; nothing else shows.
        const QList<StatusBadgeView*> badges = card->badges();
        ASSERT_EQ(badges.size(), 1);
        EXPECT_EQ(badges[0]->badge().kind, SourceBadge::Kind::connection);
        // The link tries a loopback port on which the test starts no server. Whether the attempt
        // is still pending or already refused depends on timing, so both tones are accepted.
        if (c.transport == NmeaTransport::tcp) {
            EXPECT_TRUE(badges[0]->badge().tone == BadgeTone::waiting || badges[0]->badge().tone == BadgeTone::error);
        }
        if (c.transport == NmeaTransport::serial) {
            // Collects the texts of the whole body, since the serial port is shown as plain text;
            // a dash takes its place when the machine has no port.
            QStringList shown;
            for (StyledText* text : card->body()->findChildren<StyledText*>())
                shown.append(text->text());
            EXPECT_TRUE(shown.contains(c.serialPort.isEmpty() ? QStringLiteral("—") : c.serialPort))
                << shown.join(u',').toStdString();
        }
    }
}

TEST(InstrumentsSettingsSectionTest, TheBaudRateIsStoredOnlyByEnter)
{
    // The third way matters because saving the name writes the source after a rate was typed but
    // not confirmed; that rate must not slip in with it.
    enum class Finish { enter, leave, leaveThenRename };
    struct Case {
        const char* name;
        QString typed;
        Finish finish;
        int storedBaud;
    };
    // Rates from 1200 to 921600 are taken, the upper bound included. Anything else leaves 38400,
    // the rate the source started with.
    const Case cases[] = {
        {"enter stores", QStringLiteral("4800"), Finish::enter, 4800},
        {"leaving the field stores nothing", QStringLiteral("4800"), Finish::leave, 38400},
        {"a later save of the name does not take it", QStringLiteral("4800"), Finish::leaveThenRename, 38400},
        {"below 1200 keeps the rate", QStringLiteral("300"), Finish::enter, 38400},
        {"above 921600 keeps the rate", QStringLiteral("1000000"), Finish::enter, 38400},
        {"921600 is taken", QStringLiteral("921600"), Finish::enter, 921600},
        {"not a number keeps the rate", QStringLiteral("fast"), Finish::enter, 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NmeaSourceConfig port = source("gps", NmeaTransport::serial, 0);
        port.serialPort = QStringLiteral("/dev/ttyUSB0");
        InstrumentsScreen screen({port}, {QStringLiteral("/dev/ttyUSB0")});
        InstrumentsSourceCard* card = screen.onlyCard();
        ASSERT_NE(card, nullptr);
        screen.open(card);
        auto* baud = card->findChild<SettingsTextField*>(QStringLiteral("BaudField"));
        ASSERT_NE(baud, nullptr);
        retype(baud, c.typed);
        // Return goes to the field itself and confirms the rate. The other branch takes the focus
        // away without it, which must not count as confirming.
        if (c.finish == Finish::enter) {
            QTest::keyClick(baud, Qt::Key_Return);
        } else {
            baud->clearFocus();
            screen.settle();
        }
        if (c.finish == Finish::leaveThenRename) {
            // The name field sits in the advanced part, which has to be open before the field can
            // be found.
            card->setAdvancedOpen(true);
            screen.settle();
            SettingsTextField* name = screen.fieldOf(card, card->nameText());
            ASSERT_NE(name, nullptr);
            retype(name, QStringLiteral("Chart plotter"));
        }
        // Fired in each case, including those where nothing may be stored: otherwise a wrongly
        // scheduled save would still be pending and go unseen.
        screen.fireSaves();
        EXPECT_EQ(screen.stored(QStringLiteral("gps")).baudRate, c.storedBaud);
        // Refused or unconfirmed text is not reset, so field and store may differ from here on.
        EXPECT_EQ(card->baudText()->text(), c.typed) << "the field keeps what was typed";
        if (c.finish == Finish::leaveThenRename) {
            EXPECT_EQ(screen.stored(QStringLiteral("gps")).name, QStringLiteral("Chart plotter"));
        }
    }
}

TEST(InstrumentsSettingsSectionTest, FieldsThatDoNotParseKeepTheStoredValues)
{
    NmeaSourceConfig mast = source("mast", NmeaTransport::tcp, 2000, QStringLiteral("10.0.0.5"));
    mast.antennaOffsetSternMeters = 1.5;
    InstrumentsScreen screen({mast});
    InstrumentsSourceCard* card = screen.onlyCard();
    screen.open(card);
    card->setAdvancedOpen(true);
    screen.settle();
    EXPECT_EQ(card->sternText()->text(), QStringLiteral("1.5"));
    // An offset of zero reads "0" without a decimal, whereas formatOffset(2) at the end gives
    // "2.0".
    EXPECT_EQ(card->starboardText()->text(), QStringLiteral("0"));

    // Two bad values and two good ones are typed before a single save, which shows that a bad
    // field does not hold back the good ones. "20x" is refused as a whole and not read as 20, "-2"
    // is a valid offset, and the blanks around the host are trimmed.
    retype(screen.fieldOf(card, card->portText()), QStringLiteral("20x"));
    retype(screen.fieldOf(card, card->sternText()), QStringLiteral("aft"));
    retype(screen.fieldOf(card, card->starboardText()), QStringLiteral("-2"));
    retype(screen.fieldOf(card, card->hostText()), QStringLiteral(" 10.0.0.9 "));
    screen.fireSaves();
    const NmeaSourceConfig stored = screen.stored(QStringLiteral("mast"));
    EXPECT_EQ(stored.port, 2000);
    EXPECT_EQ(stored.antennaOffsetSternMeters, 1.5);
    EXPECT_EQ(stored.antennaOffsetStarboardMeters, -2.0);
    EXPECT_EQ(stored.host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(card->portText()->text(), QStringLiteral("20x"));
    EXPECT_EQ(card->sternText()->text(), QStringLiteral("aft"));
    EXPECT_EQ(InstrumentsSourceCard::formatOffset(2), QStringLiteral("2.0"));
}

TEST(InstrumentsSettingsSectionTest, SwitchingTransportKeepsAPortAndFillsTheHost)
{
    struct Case {
        const char* name;
        NmeaSourceConfig from;
        NmeaTransport to;
        QString host;
        int port;
    };
    NmeaSourceConfig serialPort = source("s", NmeaTransport::serial, 0);
    serialPort.serialPort = QStringLiteral("/dev/ttyS0");
    const Case cases[] = {
        {"udp to tcp keeps the port", source("s", NmeaTransport::udp, 10112), NmeaTransport::tcp,
         QStringLiteral("127.0.0.1"), 10112},
        {"tcp to udp keeps host and port", source("s", NmeaTransport::tcp, 2000, QStringLiteral("10.0.0.5")),
         NmeaTransport::udp, QStringLiteral("10.0.0.5"), 2000},
        {"serial to udp takes the default", serialPort, NmeaTransport::udp, QString(), 10112},
        {"serial to tcp takes the defaults", serialPort, NmeaTransport::tcp, QStringLiteral("127.0.0.1"), 10110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentsScreen screen({c.from});
        InstrumentsSourceCard* card = screen.onlyCard();
        screen.open(card);
        // The transport menu is taken as the first menu button in the body, so placing another one
        // before it would break this lookup.
        auto* transport = card->body()->findChildren<SettingsMenuButton*>().value(0);
        ASSERT_NE(transport, nullptr);
        transport->openMenu();
        const QList<TapArea*> items = transport->menuPanel()->findChildren<TapArea*>();
        // The enum value is used as the row index, so the rows of the menu have to stand in the
        // order of NmeaTransport.
        QTest::mouseClick(items.value(static_cast<int>(c.to)), Qt::LeftButton);
        // No save is fired here: the change of transport reaches the store without waiting for the
        // save delay of the text fields.
        ASSERT_TRUE(waitUntil([&] { return screen.stored(QStringLiteral("s")).transport == c.to; }));
        screen.settle();
        const NmeaSourceConfig stored = screen.stored(QStringLiteral("s"));
        EXPECT_EQ(stored.host, c.host);
        EXPECT_EQ(stored.port, c.port);
        EXPECT_EQ(card->portText()->text(), QString::number(c.port));
        EXPECT_EQ(card->hostText()->text(), c.host) << "a host field showing the old host follows";
    }
}

TEST(InstrumentsSettingsSectionTest, TheFailoverEditorListsTwoSourcesAndReordersByDrag)
{
    {
        InstrumentsScreen one({source("a", NmeaTransport::udp, 4001)});
        EXPECT_EQ(one.section->failover(), nullptr) << "one source: no editor";
    }
    InstrumentsScreen screen({source("a", NmeaTransport::udp, 4001), source("b", NmeaTransport::udp, 4002)});
    ASSERT_NE(screen.section->failover(), nullptr);
    EXPECT_FALSE(screen.section->failover()->isExpanded()) << "collapsed at first";
    // The editor's rows are reached through the open body, so it is opened with a click on the
    // header as a user would.
    QTest::mouseClick(screen.section->failover()->surface()->header(), Qt::LeftButton);
    // The body opens over 200 ms; the rows take the pointer once it is open.
    ASSERT_TRUE(waitUntil(
        [&] { return screen.section->failover()->surface()->bodyArea()->maximumHeight() == QWIDGETSIZE_MAX; }));
    screen.settle();
    auto* editor = screen.section->findChild<InstrumentsFailoverSection*>();
    ASSERT_NE(editor, nullptr);
    // The device location is the last row of each kind, after the two sources, which makes it
    // index 2 below.
    const QStringList both{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("device_location")};
    for (NmeaDataKind kind : {NmeaDataKind::position, NmeaDataKind::heading, NmeaDataKind::speed}) {
        EXPECT_EQ(editor->shownOrder(kind), both);
        EXPECT_EQ(editor->dragHandle(kind, 2), nullptr) << "the device row cannot be dragged";
    }

    // Drag the first position row below the second by its handle.
    QWidget* handle = editor->dragHandle(NmeaDataKind::position, 0);
    ASSERT_NE(handle, nullptr);
    const QPoint start = handle->rect().center();
    // The handle's parent is the row, so its height is the distance the drag has to cover.
    const int rowHeight = handle->parentWidget()->height();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    // Two pixels more than a full row, so the pointer is clearly past the neighbour and the rows
    // change places.
    const QPoint end = start + QPoint(0, rowHeight + 2);
    // Built by hand because a move during a drag needs two states at once: no button caused the
    // event, yet the left one is held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(end), QPointF(handle->mapToGlobal(end)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, end);
    // The stored order names the sources alone; the device row exists in the editor and not in
    // this list.
    ASSERT_TRUE(waitUntil([&] {
        return screen.model->matrix().positionOrder == QStringList{QStringLiteral("b"), QStringLiteral("a")};
    }));
    screen.settle();
    // Looked up again, because the change of order may have rebuilt the section and left the
    // earlier pointer dangling.
    editor = screen.section->findChild<InstrumentsFailoverSection*>();
    EXPECT_EQ(editor->shownOrder(NmeaDataKind::position),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("device_location")}));
    EXPECT_EQ(screen.model->matrix().headingOrder, (QStringList{QStringLiteral("a"), QStringLiteral("b")}))
        << "other kinds keep their order";
}

TEST(InstrumentsSettingsSectionTest, ADraggedFailoverRowLiftsOverTwoHundredMilliseconds)
{
    InstrumentsScreen screen({source("a", NmeaTransport::udp, 4001), source("b", NmeaTransport::udp, 4002)});
    QTest::mouseClick(screen.section->failover()->surface()->header(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return screen.section->failover()->surface()->bodyArea()->maximumHeight() == QWIDGETSIZE_MAX; }));
    screen.settle();
    auto* editor = screen.section->findChild<InstrumentsFailoverSection*>();
    ASSERT_NE(editor, nullptr);
    QWidget* handle = editor->dragHandle(NmeaDataKind::position, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(editor->liftProgress(NmeaDataKind::position, 0), 0) << "at rest";

    // Made only after the body has opened, since that wait relies on animations running in real
    // time. From here on they move by advanceBy().
    ManualAnimationDriver clock;
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    clock.advanceBy(100);
    // Half of the 200 ms have passed. The wide range from 0.2 to 0.8 leaves the shape of the
    // easing curve open while ruling out a jump to either end.
    const double halfway = editor->liftProgress(NmeaDataKind::position, 0);
    EXPECT_GT(halfway, 0.2) << "rising after 100 ms";
    EXPECT_LT(halfway, 0.8) << "but not yet lifted";
    EXPECT_EQ(editor->liftProgress(NmeaDataKind::position, 1), 0) << "the other row stays down";
    clock.advanceBy(100);
    EXPECT_EQ(editor->liftProgress(NmeaDataKind::position, 0), 1) << "lifted after 200 ms";

    // Set down where it was: nothing is reordered, and the row comes down over the same time.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
    clock.advanceBy(100);
    // Still above zero halfway down, so the row does not drop at once on release.
    EXPECT_GT(editor->liftProgress(NmeaDataKind::position, 0), 0);
    clock.advanceBy(100);
    EXPECT_EQ(editor->liftProgress(NmeaDataKind::position, 0), 0);
    EXPECT_EQ(screen.model->matrix().positionOrder, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(InstrumentsSettingsSectionTest, TheOpenFailoverEditorStaysOpenWhileAScanStartsAndEnds)
{
    // A silent gateway holds the scan open while the test looks.
    FeedServer gateway(QStringLiteral("127.0.9.2"), {}, false);
    DiscoveryTables tables = quietTables();
    tables.gateways = {{QStringLiteral("Gateway Two"), QStringLiteral("127.0.9.2"), gateway.port()}};
    // This sets how long the scan lasts: the gateway never answers, so the probe runs into its 3 s
    // limit, which leaves time to look at the editor meanwhile.
    tables.gatewayReadTimeout = 3s;
    InstrumentsScreen screen({source("a", NmeaTransport::udp, 4001), source("b", NmeaTransport::udp, 4002)}, {},
                             tables);
    ASSERT_NE(screen.section->failover(), nullptr);
    QTest::mouseClick(screen.section->failover()->surface()->header(), Qt::LeftButton);
    screen.settle();
    ASSERT_TRUE(screen.section->failover()->isExpanded());
    // Asks the section for the editor at each call, because a scan rebuilds the card and a kept
    // pointer would belong to the old one. The state is checked on both the expandable and its
    // surface, so a card marked open with a closed body does not pass.
    const auto editorShown = [&] {
        SettingsExpandable* failover = screen.section->failover();
        return failover && failover->isExpanded() && failover->surface()->isExpanded()
               && failover->findChild<InstrumentsFailoverSection*>() != nullptr;
    };

    QTest::mouseClick(screen.section->scanButton(), Qt::LeftButton);
    // A connection at the gateway proves that the probe is under way, so the scan stays open for
    // the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return gateway.connections == 1; }));
    screen.settle();
    ASSERT_TRUE(screen.model->isScanning());
    ASSERT_NE(screen.section->scanStatus(), nullptr) << "the card was rebuilt for the scan";
    EXPECT_TRUE(editorShown()) << "open while scanning";

    // The limit is far above the 3 s read time-out, so a slow machine does not fail the test.
    ASSERT_TRUE(waitUntil([&] { return !screen.model->isScanning(); }, 20s));
    screen.settle();
    ASSERT_EQ(screen.section->scanStatus(), nullptr);
    EXPECT_TRUE(editorShown()) << "open after the scan";

    // Closed by the user, it stays closed across the next scan.
    QTest::mouseClick(screen.section->failover()->surface()->header(), Qt::LeftButton);
    screen.settle();
    QTest::mouseClick(screen.section->scanButton(), Qt::LeftButton);
    // The gateway counts over both scans, so the second probe brings the count to 2.
    ASSERT_TRUE(waitUntil([&] { return gateway.connections == 2; }));
    screen.settle();
    ASSERT_TRUE(screen.model->isScanning());
    EXPECT_FALSE(screen.section->failover()->isExpanded());
    // During a scan the same button cancels it. The wait is still needed, because the probe in
    // flight ends by its own time-out, and the screen should not be torn down in the middle of it.
    QTest::mouseClick(screen.section->scanButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen.model->isScanning(); }, 20s));
}

TEST(InstrumentsSettingsSectionTest, AConnectedAisOnlySourceShowsTheGnssBadgeIdle)
{
    // Listens but never sends, which is enough for the link to connect while no data arrives.
    QTcpServer feed;
    ASSERT_TRUE(feed.listen(QHostAddress::LocalHost));
    NmeaSourceConfig ais = source("ais", NmeaTransport::tcp, feed.serverPort(), QStringLiteral("127.0.0.1"));
    // With AIS alone provided, a missing position is expected, so the GNSS badge must read "Off"
    // and not "No Data" as the AIS badge does.
    ais.provides = {NmeaDataKind::ais};
    InstrumentsScreen screen({ais});
    // A source that is not connected has one badge and a connected one has three, so the count
    // tells when the link is up. The card is fetched anew on each pass, after the pending events
    // have run.
    ASSERT_TRUE(waitUntil([&] {
        screen.settle();
        return screen.onlyCard()->badges().size() == 3;
    }));
    const QList<StatusBadgeView*> badges = screen.onlyCard()->badges();
    EXPECT_EQ(badges[0]->accessibleName(), QStringLiteral("Connection: Live"));
    EXPECT_EQ(badges[1]->accessibleName(), QStringLiteral("GPS/GNSS: Off"));
    // The idle tone is a grey at an alpha of 140 out of 255, a little over half opaque.
    EXPECT_EQ(badgeToneColor(badges[1]->badge().tone), QColor(0x66, 0x66, 0x66, 140));
    EXPECT_EQ(badges[2]->accessibleName(), QStringLiteral("AIS: No Data"));
}

TEST(InstrumentsSettingsSectionTest, RemovingTheOpenSourceLeavesNoCardOpen)
{
    InstrumentsScreen screen({source("a", NmeaTransport::udp, 4001), source("b", NmeaTransport::udp, 4002)});
    InstrumentsSourceCard* first = screen.section->card(QStringLiteral("a"));
    screen.open(first);
    EXPECT_TRUE(first->isExpanded());
    // Opening the second card has to close the first, because the model keeps a single expanded
    // id.
    screen.open(screen.section->card(QStringLiteral("b")));
    EXPECT_FALSE(first->isExpanded()) << "one card open at a time";
    InstrumentsSourceCard* second = screen.section->card(QStringLiteral("b"));
    // Remove is taken as the last button of the body; a button added after it would be clicked
    // instead.
    auto* remove = second->body()->findChildren<SettingsButton*>().last();
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.ids() == QStringList{QStringLiteral("a")}; }));
    screen.settle();
    // The removed source was the open one, so its id must not stay behind as the expanded one, nor
    // pass to the remaining card.
    EXPECT_FALSE(screen.model->expandedSourceId());
    ASSERT_EQ(screen.section->cards().size(), 1);
    EXPECT_FALSE(screen.section->cards()[0]->isExpanded());
    // One source is left, and the editor needs at least two.
    EXPECT_EQ(screen.section->failover(), nullptr);
}

TEST(InstrumentsSettingsSectionTest, AutoAddReportsWhatTheScanAdded)
{
    // A complete position sentence with its checksum and line end, which is what makes the probed
    // gateway count as a source.
    const QByteArray rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    struct Case {
        const char* name;
        QByteArray feed; // what the gateway sends; empty: it stays silent
        bool cancel;
        std::optional<QString> message;
    };
    // In the message the gateway's name stands between the marks U+2068 and U+2069, so its writing
    // direction cannot disturb the sentence around it.
    const Case cases[] = {
        {"a gateway found", rmc, false, QStringLiteral(u"Added \u2068Gateway One\u2069")}, // the name isolated
        {"nothing found", {}, false, QStringLiteral("No NMEA source found on the network")},
        {"cancelled: no message", {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each gateway listens on a loopback address of its own and on the port it reports, which
        // is then put into the tables.
        FeedServer gateway(QStringLiteral("127.0.9.1"), c.feed, !c.feed.isEmpty());
        DiscoveryTables tables = quietTables();
        tables.gateways = {{QStringLiteral("Gateway One"), QStringLiteral("127.0.9.1"), gateway.port()}};
        // A silent gateway keeps the scan waiting for its first line while the test looks at the running scan;
        // a cancel stops new probes, and the probe in flight still ends by its own time-out.
        tables.gatewayReadTimeout = c.cancel ? 6s : 300ms;
        InstrumentsScreen screen({}, {}, tables);
        EXPECT_EQ(screen.section->scanButton()->options().buttonLabel, QStringLiteral("Auto Add"));
        QTest::mouseClick(screen.section->scanButton(), Qt::LeftButton);
        if (c.cancel) {
            // While it runs: the status after the label, the button to cancel, no adding.
            ASSERT_TRUE(waitUntil([&] { return gateway.connections == 1; }));
            screen.settle();
            ASSERT_TRUE(screen.model->isScanning());
            EXPECT_EQ(screen.section->scanButton()->options().buttonLabel, QStringLiteral("Cancel Scan"));
            EXPECT_TRUE(screen.section->scanButton()->options().isDestructive);
            ASSERT_NE(screen.section->scanStatus(), nullptr);
            EXPECT_TRUE(screen.section->scanStatus()->text().startsWith(QStringLiteral("Scanning")));
            // openMenu() is called directly and must have no effect, so the block does not rest on
            // the button merely looking disabled.
            screen.section->addMenu()->openMenu();
            EXPECT_FALSE(screen.section->addMenu()->isMenuOpen()) << "no adding while scanning";
            // The second click on the same button cancels, as its label now says.
            QTest::mouseClick(screen.section->scanButton(), Qt::LeftButton);
        }
        // Reached by all three cases. The cancelled one still has up to 6 s of its probe to sit
        // out, well within this limit.
        ASSERT_TRUE(waitUntil([&] { return !screen.model->isScanning(); }, 40s));
        screen.settle();
        SnackBar* bar = SnackBar::current(screen.window.get());
        // No snack bar is mapped to nullopt, so "no message" can be compared like any other
        // result.
        EXPECT_EQ(bar ? std::optional<QString>(bar->message()) : std::nullopt, c.message);
        EXPECT_EQ(screen.section->scanButton()->options().buttonLabel, QStringLiteral("Auto Add"));
        EXPECT_EQ(screen.section->scanStatus(), nullptr);
        // A gateway that was found is also added as a source and gets its card; in the other cases
        // the list stays empty.
        EXPECT_EQ(screen.section->cards().size(), c.feed.isEmpty() ? 0 : 1);
    }
}

// Tests the function behind the badges directly, without a window or a link, so states that are
// hard to reach over a real connection can be set at will.
TEST(InstrumentsSettingsSectionTest, BadgesFollowTheLinkAndSignals)
{
    struct Case {
        const char* name;
        QList<NmeaDataKind> provides;
        NmeaLinkStatus status;
        SourceLiveSignals live;
        QList<SourceBadge> badges;
    };
    using K = SourceBadge::Kind;
    using T = BadgeTone;
    // Providing all kinds keeps the GNSS and AIS badges from being idle, so the cases that use it
    // differ by link status and signals alone.
    const QList<NmeaDataKind> all = NmeaEnums::allDataKinds();
    // Until the link is connected there is one badge, for the connection. After that GNSS and AIS
    // follow: idle if the source provides no such kind, otherwise live or waiting by the signals.
    // What is provided comes first, so in the last case a live position still leaves GNSS idle.
    const Case cases[] = {
        {"down", all, NmeaLinkStatus::disconnected, {}, {{K::connection, T::idle}}},
        {"connecting", all, NmeaLinkStatus::connecting, {}, {{K::connection, T::waiting}}},
        {"error", all, NmeaLinkStatus::error, {}, {{K::connection, T::error}}},
        {"connected, silent",
         all,
         NmeaLinkStatus::connected,
         {},
         {{K::connection, T::live}, {K::gnss, T::waiting}, {K::ais, T::waiting}}},
        {"heading alone is live GNSS",
         all,
         NmeaLinkStatus::connected,
         {.heading = true},
         {{K::connection, T::live}, {K::gnss, T::live}, {K::ais, T::waiting}}},
        {"AIS only",
         {NmeaDataKind::ais},
         NmeaLinkStatus::connected,
         {.ais = true},
         {{K::connection, T::live}, {K::gnss, T::idle}, {K::ais, T::live}}},
        {"nothing provided",
         {},
         NmeaLinkStatus::connected,
         {.position = true},
         {{K::connection, T::live}, {K::gnss, T::idle}, {K::ais, T::idle}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NmeaSourceConfig s = source("s", NmeaTransport::udp, 4000);
        s.provides = c.provides;
        // Compares the whole list, so the order of the badges counts as well as their tones.
        EXPECT_EQ(sourceStatusBadges(s, c.status, c.live), c.badges);
    }
}
