/*
 * Exercises the settings controls and rows by putting them into a TestWindow, sending mouse and
 * key events through QTest, and reading back geometry, colours, text and what the callbacks
 * received. Row tests take a widget from a buildSettings function, usually hand it to place() for
 * a parent, a size and visibility, then fetch the control inside it with findChild. Scaled sizes
 * are computed with AppScale, so those expectations follow the scale in use. Table-driven tests
 * that need a window make a new one for each case, so focus and callback counts cannot carry over.
 */
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/settings_switch.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/settings/settings_expandable.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/manual_animation_driver.h"
#include "tests/support/test_support.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Puts `row` into the window at the given width.
QWidget* place(TestWindow& window, QWidget* row, int width)
{
    // Reparenting comes first because QWidget::setParent hides the widget and moves it to the new
    // parent's origin. That is also why the row needs its own show() below.
    row->setParent(window.get());
    // A widget without a layout reports a size hint of -1, which would give an unusable height, so
    // any hint of zero or less becomes 60.
    row->setGeometry(0, 0, width, row->sizeHint().height() > 0 ? row->sizeHint().height() : 60);
    window.show();
    row->show();
    return row;
}

TEST(SettingsTextFieldRow, FieldIsSixTenthsOfTheInnerWidthUpToOf380)
{
    struct Case {
        int innerWidth;
        int fieldWidth;
    };
    TestWindow probe;
    // The row's horizontal padding on each side. Adding it twice to the case's inner width makes
    // the space left for label and field exactly that width.
    const int side = qRound(AppScale::of(probe.get(), 16));
    const int cap = int(AppScale::of(probe.get(), 380)); // 323
    // 500 gives 0.6 * 500 = 300 and 200 gives 120. 1000 would give 600, so the cap applies, and an
    // inner width of 0 leaves a field of width 0.
    const Case cases[] = {{500, 300}, {1000, cap}, {200, 120}, {0, 0}};
    for (const Case& c : cases) {
        TestWindow window({1200, 400});
        TextFieldController controller(QStringLiteral("x"));
        QWidget* row = buildSettingsTextFieldRow(window.get(), &controller, QStringLiteral("Port"), [] {});
        place(window, row, c.innerWidth + 2 * side);
        EXPECT_EQ(row->findChild<SettingsTextField*>()->width(), c.fieldWidth) << c.innerWidth;
    }
    // The bare calculation, without a widget: 300 stays below the cap of 323. A negative inner
    // width, as in a row narrower than its own padding, is clamped to 0 instead of giving -6.
    EXPECT_DOUBLE_EQ(settingsTextFieldWidth(500, 323), 300);
    EXPECT_DOUBLE_EQ(settingsTextFieldWidth(-10, 323), 0);
}

TEST(SettingsTextFieldRow, CommitsOnEveryEditOrOnlyWhenFinished)
{
    // With true, each of the three keystrokes commits and Return commits once more, giving 3 and
    // then 4. With false, typing commits nothing and Return makes the only commit. The controller
    // holds the typed text in both modes, so a commit callback can read it from there.
    for (const bool saveOnChanged : {true, false}) {
        TestWindow window({800, 300});
        TextFieldController controller;
        int commits = 0;
        QWidget* row = buildSettingsTextFieldRow(window.get(), &controller, QStringLiteral("Host"),
                                                 [&commits] { ++commits; }, {Qt::ImhNone, saveOnChanged});
        place(window, row, 600);
        auto* field = row->findChild<SettingsTextField*>();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        EXPECT_EQ(controller.text(), QStringLiteral("abc"));
        EXPECT_EQ(commits, saveOnChanged ? 3 : 0) << saveOnChanged;
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(commits, saveOnChanged ? 4 : 1) << saveOnChanged;
        // The mask drops the vertical alignment bits, so only the horizontal part is compared.
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
}

TEST(SettingsTextField, PressOutsideTakesTheFocusAndBorderFollowsState)
{
    TestWindow window({800, 300});
    // A plain widget filling the window, so a press beside the fields lands on something that is
    // not a text field.
    auto* column = new QWidget(window.get());
    column->setGeometry(0, 0, 800, 300);
    TextFieldController controller;
    auto* field = new SettingsTextField(&controller, {}, column);
    field->setGeometry(10, 10, 200, field->height());
    // Both fields share one controller. They differ only in the enabled option, which makes this
    // one read-only and fades its hairline border to alpha 120.
    auto* disabled = new SettingsTextField(&controller, {.enabled = false}, column);
    disabled->setGeometry(10, 80, 200, disabled->height());
    window.show();
    EXPECT_EQ(disabled->borderColor(), AppPalette::withAlpha(AppPalette::kHairline, 120));
    EXPECT_TRUE(disabled->isReadOnly());
    field->setFocus();
    // Focus may arrive only after the window has become active, so the test waits for it before
    // reading the focused border colour.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->borderColor(), QColor::fromRgba(AppPalette::kBrandBlue));
    // x = 600 is well to the right of both fields, which end at 210. The press must take the focus
    // away, and the border then returns from blue to the full hairline colour.
    clickAt(column, QPoint(600, 200));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->borderColor(), QColor::fromRgba(AppPalette::kHairline));
}

TEST(SettingsRows, GroupedRowsPutOneDividerBetweenGroups)
{
    // Dividers are recognised by object name alone, so renaming that object would make them count
    // as rows here.
    auto isDivider = [](QWidget* w) { return w->objectName() == QStringLiteral("SettingsDivider"); };
    struct Case {
        const char* name;
        QList<int> groupSizes;
        QString shape; // r: row, d: divider
    };
    // Dividers depend on the number of groups, not on their contents: n groups get n - 1, with
    // none at either end. An empty middle group therefore leaves two dividers side by side,
    // "rddr".
    const Case cases[] = {
        {"three groups", {1, 2, 1}, "rdrrdr"},
        {"one group", {3}, "rrr"},
        {"empty middle group", {1, 0, 1}, "rddr"},
        {"no groups", {}, ""},
    };
    for (const Case& c : cases) {
        QList<QList<QWidget*>> groups;
        for (int n : c.groupSizes) {
            QList<QWidget*> group;
            for (int i = 0; i < n; ++i)
                group.append(new QWidget);
            groups.append(group);
        }
        QString shape;
        for (QWidget* w : buildSettingsGroupedRows(groups)) {
            shape += isDivider(w) ? u'd' : u'r';
            // The rows were created without a parent, so the test deletes every widget in the
            // returned list, dividers included.
            delete w;
        }
        EXPECT_EQ(shape, c.shape) << c.name;
    }
}

TEST(SettingsRows, ActionRowColoursAndTaps)
{
    struct Case {
        const char* name;
        SettingsActionRowOptions options;
        QRgb base;
        int contentAlpha;
        int fillAlpha;
        bool taps;
    };
    // Leaving isDestructive unset gives red. Disabling keeps the base colour but lowers the
    // content alpha from 255 to 100 and the fill alpha from 20 to 10, and the click must not reach
    // the callback.
    const Case cases[] = {
        {"default is destructive",
         {.buttonLabel = QStringLiteral("Delete")},
         AppPalette::kDestructiveRed,
         255,
         20,
         true},
        {"plain", {.buttonLabel = QStringLiteral("Export"), .isDestructive = false}, AppPalette::kInk, 255, 20, true},
        {"disabled",
         {.buttonLabel = QStringLiteral("Delete"), .isDisabled = true},
         AppPalette::kDestructiveRed,
         100,
         10,
         false},
    };
    for (const Case& c : cases) {
        TestWindow window({600, 200});
        int taps = 0;
        QWidget* row = place(window,
                             buildSettingsActionRow(
                                 window.get(), QStringLiteral("Label"), [&taps] { ++taps; }, c.options),
                             500);
        auto* button = row->findChild<SettingsButton*>();
        ASSERT_TRUE(button) << c.name;
        EXPECT_EQ(button->baseColor(), QColor::fromRgba(c.base)) << c.name;
        EXPECT_EQ(button->contentColor().alpha(), c.contentAlpha) << c.name;
        EXPECT_EQ(button->fillColor().alpha(), c.fillAlpha) << c.name;
        // The label has to take the button's content colour, so the dimming of a disabled button
        // shows in its text too.
        EXPECT_EQ(button->labelText()->effectiveColor(), button->contentColor()) << c.name;
        EXPECT_EQ(button->height(), qRound(AppScale::of(window.get(), 36))) << c.name;
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        EXPECT_EQ(taps, c.taps ? 1 : 0) << c.name;
    }
}

TEST(SettingsRows, ActionRowWithAnIconShowsOnlyTheIconAndTheLabelAsTooltip)
{
    TestWindow window({600, 200});
    QWidget* row = place(window,
                         buildSettingsActionRow(window.get(), QStringLiteral("Export track"), [] {},
                                                {.buttonLabel = QStringLiteral("Export"),
                                                 .icon = AppIcons::kShare,
                                                 .isDestructive = false}),
                         500);
    auto* button = row->findChild<SettingsButton*>();
    EXPECT_EQ(button->labelText(), nullptr);
    // The tooltip comes from buttonLabel, "Export", and not from the row's own label, "Export
    // track".
    EXPECT_EQ(button->toolTip(), QStringLiteral("Export"));
}

TEST(SettingsRows, ToggleRowAsksForTheOtherValue)
{
    TestWindow window({600, 200});
    std::vector<bool> asked;
    QWidget* row = place(window,
                         buildSettingsToggleRow(
                             window.get(), QStringLiteral("Track"), [&asked](bool v) { asked.push_back(v); }, true),
                         500);
    auto* toggle = row->findChild<SettingsSwitch*>();
    QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, toggle->rect().center());
    // The row was built with true, so one click passes false: the callback receives the requested
    // value, not the current one.
    EXPECT_EQ(asked, std::vector<bool>{false});

    // A switch with an empty callback is not interactive. Clicking it leaves the single request
    // from the first switch as the only one recorded.
    auto* deaf = new SettingsSwitch(false, {}, window.get());
    QTest::mouseClick(deaf, Qt::LeftButton, Qt::NoModifier, deaf->rect().center());
    EXPECT_FALSE(deaf->isInteractive());
    EXPECT_EQ(asked.size(), 1u);
}

TEST(SettingsMenuButton, DropDownKeepsItsWidthAndTheMenuIsAtLeastAsWide)
{
    TestWindow window({700, 500});
    std::vector<QString> chosen;
    enum class Unit { short_, long_ };
    QWidget* row = buildSettingsDropdownRow<QString>(
        window.get(), {QStringLiteral("km"), QStringLiteral("nautical miles, international")},
        QStringLiteral("Distance"), [](const QString& v) { return v; },
        [&chosen](const QString& v) { chosen.push_back(v); }, QStringLiteral("km"));
    place(window, row, 600);
    auto* menu = row->findChild<SettingsMenuButton*>();
    ASSERT_TRUE(menu);
    const int fixedWidth = qRound(AppScale::settingsMenuButtonMinWidth(window.get()));
    EXPECT_EQ(menu->button()->width(), fixedWidth);
    // The measured width is an optional that may still be empty right after showing, so the test
    // waits for it before dereferencing.
    ASSERT_TRUE(waitUntil([&] { return menu->measuredButtonWidth().has_value(); }));
    EXPECT_EQ(*menu->measuredButtonWidth(), fixedWidth);

    // A longer label is cut, not widened.
    menu->setLabel(QStringLiteral("nautical miles, international"));
    EXPECT_EQ(menu->button()->width(), fixedWidth);
    EXPECT_TRUE(menu->button()->labelText()->isTruncated());

    QTest::mouseClick(menu->button(), Qt::LeftButton, Qt::NoModifier, menu->button()->rect().center());
    ASSERT_TRUE(menu->isMenuOpen());
    EXPECT_TRUE(menu->button()->options().isOpen);
    QWidget* panel = menu->menuPanel();
    ASSERT_TRUE(panel);
    // Each option is one TapArea in the panel, in list order, so items[0] is "km".
    const QList<TapArea*> items = panel->findChildren<TapArea*>();
    ASSERT_EQ(items.size(), 2);
    // The button width is only a lower limit for the items; a long option may make the menu wider.
    EXPECT_GE(items[0]->width(), fixedWidth);
    EXPECT_EQ(items[0]->height(), qRound(AppScale::of(window.get(), 36)));
    // Under the button, of(4) lower.
    const QPoint buttonBottom = menu->button()->mapTo(window.get(), QPoint(0, menu->button()->height()));
    // Both positions are mapped to the window because button and item have different parents. The
    // item starts one scaled gap of 4 plus 8 unscaled pixels below the button's bottom edge.
    EXPECT_EQ(items[0]->mapTo(window.get(), QPoint(0, 0)).y(),
              buttonBottom.y() + qRound(AppScale::of(window.get(), 4)) + 8);

    // Choosing the selected option still reports it.
    QTest::mouseClick(items[0], Qt::LeftButton, Qt::NoModifier, items[0]->rect().center());
    EXPECT_FALSE(menu->isMenuOpen());
    EXPECT_EQ(chosen, std::vector<QString>{QStringLiteral("km")});

    // A dismissal without a choice closes it and reports nothing.
    menu->openMenu();
    ASSERT_TRUE(menu->isMenuOpen());
    // The panel is fetched again after reopening. Its parent is the overlay that takes presses
    // beside the panel, and a press near its corner dismisses the menu.
    QWidget* overlay = menu->menuPanel()->parentWidget();
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(menu->isMenuOpen());
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(SettingsMenuButton, BusyOrDisabledDoesNotOpen)
{
    struct Case {
        bool enabled;
        bool busy;
        bool opens;
    };
    // The menu opens only when enabled and not busy. A busy button presents itself just like a
    // disabled one: isDisabled is set in its options and its content alpha drops to 100.
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        TestWindow window({500, 400});
        auto* menu = new SettingsMenuButton(
            QStringLiteral("A"), {{1, QStringLiteral("A")}}, [](const QVariant&) {}, 1, c.enabled, c.busy,
            window.get());
        window.show();
        QTest::mouseClick(menu->button(), Qt::LeftButton, Qt::NoModifier, menu->button()->rect().center());
        EXPECT_EQ(menu->isMenuOpen(), c.opens);
        EXPECT_EQ(menu->button()->options().isDisabled, !c.opens);
        EXPECT_EQ(menu->button()->contentColor().alpha(), c.opens ? 255 : 100);
    }
}

TEST(SettingsExpandable, HeaderTapsFlipIt)
{
    TestWindow window({500, 400});
    ManualAnimationDriver clock;
    auto* expandable = new SettingsExpandable(
        QStringLiteral("Failover"), [] { return new StyledText(QStringLiteral("body"), TextStyle{}); }, window.get());
    expandable->resize(400, 200);
    window.show();
    TapArea* header = expandable->surface()->header();
    // It starts collapsed, so taps give open, closed, open.
    for (const bool expected : {true, false, true}) {
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->rect().center());
        // The animation has to be finished within these 250 on the manual clock: after the second
        // tap the body height must be exactly 0, and a slower collapse would still leave some
        // height.
        clock.runFor(250);
        EXPECT_EQ(expandable->isExpanded(), expected);
        EXPECT_EQ(expandable->surface()->bodyArea()->height() > 0, expected);
    }
}

} // namespace
