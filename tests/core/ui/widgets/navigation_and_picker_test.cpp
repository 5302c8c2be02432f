/*
 * Checks how the split view, menu button and picker widgets are laid out and how they react to
 * clicks. Rules that need no widget, such as which face, look or rail geometry applies, are tested
 * through static functions with tables of cases; real widgets in a test window then cover sizes
 * and taps. Expected sizes go through AppScale with the same window, so they follow its scale
 * instead of fixed pixels. Callbacks write into local variables, which the tests compare after
 * each click.
 */
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/layout/drawer_host.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_option_button.h"
#include "core/ui/widgets/pickers/picker_rail.h"
#include "core/ui/widgets/pickers/picker_sub_option_button.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(WideSplitView, HighlightsTheSelectedEntryAndReportsTaps)
{
    TestWindow window({1000, 700});
    std::vector<int> selected;
    const QList<WideSplitItem> items{{QStringLiteral("Units"), QStringLiteral("km, °C"), AppIcons::kSettings},
                                     {QStringLiteral("Track"), std::nullopt, AppIcon{}},
                                     {QStringLiteral("Account"), std::nullopt, AppIcon{}}};
    // The first argument is a height kept free at the top: the first entry is expected at 51, plus
    // 1, plus the scaled padding of 10. The third is the index selected at the start.
    auto* view = new WideSplitView(
        51, items, 1, [&selected](int i) { selected.push_back(i); },
        new WideSplitDetail(QStringLiteral("Track"), std::nullopt, new QWidget), window.get());
    view->setGeometry(window->rect());
    window.show();
    ASSERT_EQ(view->entries().size(), 3);
    EXPECT_FALSE(view->entries()[0]->isSelected());
    EXPECT_TRUE(view->entries()[1]->isSelected());
    EXPECT_EQ(view->listPane()->parentWidget()->parentWidget()->width(), qRound(AppScale::of(window.get(), 400)));
    EXPECT_EQ(view->entries()[0]->mapTo(view, QPoint(0, 0)).y(), 51 + 1 + qRound(AppScale::of(window.get(), 10)));
    // QRect::bottom() is top + height - 1, so one more is subtracted to get the free pixels. An
    // entry at 0 with height 40 has bottom 39; if the next starts at 48, the gap is 48 - 39 - 1 =
    // 8.
    const int gap = view->entries()[1]->geometry().top() - view->entries()[0]->geometry().bottom() - 1;
    EXPECT_EQ(gap, qRound(AppScale::navItemGap(window.get())));

    QTest::mouseClick(view->entries()[2], Qt::LeftButton, Qt::NoModifier, view->entries()[2]->rect().center());
    // Comparing the whole list also proves that the click was reported once and that building the
    // view reported nothing.
    EXPECT_EQ(selected, std::vector<int>{2});
    view->setSelectedIndex(7); // outside the list: nothing highlighted
    for (SidebarNavItem* entry : view->entries())
        EXPECT_FALSE(entry->isSelected());

    // Created without a parent; it is placed by the detail it is handed to, and its top is
    // measured within its own parent.
    auto* child = new QWidget;
    view->setDetail(new WideSplitDetail(std::nullopt, std::nullopt, child));
    // Without title or caption the child starts at the top of the padding.
    EXPECT_EQ(child->geometry().top(), qRound(AppScale::of(window.get(), 10)));
}

TEST(WideSplitView, EmptyListStillShowsTheDetail)
{
    TestWindow window({900, 600});
    auto* child = new StyledText(QStringLiteral("detail"), TextStyle{});
    // Index 0 is given although there is no entry 0, and the callback is empty; the view must cope
    // with both.
    auto* view = new WideSplitView(0, {}, 0, {}, new WideSplitDetail(QStringLiteral("T"), QStringLiteral("C"), child),
                                   window.get());
    view->setGeometry(window->rect());
    window.show();
    EXPECT_TRUE(view->entries().isEmpty());
    EXPECT_TRUE(child->isVisible());
    // The detail still starts to the right of the 400 wide list column, so an empty list does not
    // give up its space.
    EXPECT_GT(child->mapTo(view, QPoint(0, 0)).x(), qRound(AppScale::of(window.get(), 400)));
}

// Stands in for the page around the button and records which drawer was asked for, in order, so a
// missing or repeated call shows up in the list.
class TestFrame final : public QWidget, public DrawerHost {
public:
    std::vector<QString> opened;
    void openStartDrawer() override { opened.push_back(QStringLiteral("start")); }
    void openEndDrawer() override { opened.push_back(QStringLiteral("end")); }
};

TEST(MenuButton, EndsEditingThenOpensTheDrawerOfItsDirection)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        TestWindow window({600, 400});
        auto* frame = new TestFrame;
        frame->setParent(window.get());
        frame->setGeometry(window->rect());
        frame->setLayoutDirection(direction);
        TextFieldController controller;
        auto* field = new SettingsTextField(&controller, {}, frame);
        field->setGeometry(200, 200, 150, field->height());
        auto* menu = new MenuButton(frame);
        window.show();
        field->setFocus();
        // Focus may arrive only after the window has processed events. Without this wait, the
        // later check that the field lost focus could pass without the button doing anything.
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        const int side = qRound(AppScale::of(frame, 10));
        // The same corner is expected in both directions: the button stays at the top left in a
        // right-to-left frame too, and only the drawer it opens changes.
        EXPECT_EQ(menu->faceGeometry().topLeft(), QPoint(side, side));
        EXPECT_FALSE(menu->isActive());
        clickAt(frame, menu->faceGeometry().center());
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(frame->opened,
                  std::vector<QString>{direction == Qt::RightToLeft ? QStringLiteral("end") : QStringLiteral("start")});
    }
    // Without a page frame nothing happens.
    TestWindow bare({300, 300});
    // There is no expectation after the click; the test passes if a button without a drawer host
    // simply survives it.
    auto* menu = new MenuButton(bare.get());
    bare.show();
    clickAt(bare.get(), menu->faceGeometry().center());
}

TEST(PickerTriggerButton, FaceTable)
{
    const AppIcon icon = AppIcons::kLayers;
    const AppIcon active = AppIcons::kLayersClear;
    struct Case {
        const char* name;
        bool isActive;
        std::optional<QString> text;
        AppIcon activeIcon;
        PickerTriggerButton::Face expected;
    };
    // Text is shown only when the trigger is active and the text is not empty. Otherwise an active
    // trigger shows its active icon, or the normal icon if it has none, and an inactive one shows
    // the normal icon. A face holds either text or an icon, not both.
    const Case cases[] = {
        {"active with text shows the text", true, QStringLiteral("SST"), active, {QStringLiteral("SST"), AppIcon{}}},
        {"active, empty text, active icon", true, QString(), active, {std::nullopt, active}},
        {"active, no text, no active icon", true, std::nullopt, AppIcon{}, {std::nullopt, icon}},
        {"inactive with text shows the icon", false, QStringLiteral("SST"), active, {std::nullopt, icon}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickerTriggerButton::faceFor(c.isActive, c.text, icon, c.activeIcon), c.expected) << c.name;

    TestWindow window({300, 300});
    int taps = 0;
    auto* trigger = new PickerTriggerButton(
        QStringLiteral("SST"), icon, active, false, [&taps] { ++taps; }, window.get());
    window.show();
    EXPECT_EQ(trigger->child()->size(),
              QSize(qRound(AppScale::of(window.get(), 50)), qRound(AppScale::of(window.get(), 40))));
    QTest::mouseClick(trigger, Qt::LeftButton, Qt::NoModifier, QPoint(0, 0)); // the halo's corner
    EXPECT_EQ(taps, 1);
}

TEST(PickerOptionButton, OutlinedWinsOverSelected)
{
    using Look = PickerOptionButton::Look;
    // The second argument decides first: when it is true the first one no longer matters. Only
    // when it is false does the first choose between highlighted and dark.
    EXPECT_EQ(PickerOptionButton::lookFor(true, true), Look::outlined);
    EXPECT_EQ(PickerOptionButton::lookFor(false, true), Look::outlined);
    EXPECT_EQ(PickerOptionButton::lookFor(true, false), Look::highlighted);
    EXPECT_EQ(PickerOptionButton::lookFor(false, false), Look::dark);

    TestWindow window({300, 300});
    auto* option = new PickerOptionButton(QStringLiteral("SST"), true, false, {}, 120, std::nullopt, window.get());
    auto* sub = new PickerSubOptionButton(QStringLiteral("NOAA"), false, {}, 120, window.get());
    auto* close = new PickerCloseButton({}, window.get());
    EXPECT_EQ(option->child()->height(), qRound(AppScale::of(window.get(), 40)));
    EXPECT_EQ(sub->child()->height(), qRound(AppScale::of(window.get(), 30)));
    EXPECT_EQ(sub->look(), Look::dark);
    EXPECT_EQ(close->text(), QStringLiteral("\u2715"));
    // The cross is drawn as text, so the icon must stay empty.
    EXPECT_TRUE(close->icon().isNull());
}

TEST(PickerRail, LineExactlyWhenThereIsRoomBetweenTheBadges)
{
    TestWindow window;
    const double row = AppScale::of(window.get(), 30);
    const double gap = AppScale::of(window.get(), 2);
    const double width = AppScale::of(window.get(), 20);
    struct Case {
        int count;
        double rowExtent;
        double spacing;
    };
    const Case cases[] = {{1, row, gap}, {2, row, gap}, {5, row, gap}, {2, 12, 8},
                          {2, 12, 8.01}, {2, 10, 9},    {3, 10, 0}};
    for (const Case& c : cases) {
        const PickerRail::Geometry g = PickerRail::segmentGeometry(c.count, c.rowExtent, c.spacing, width, width);
        // The product is the distance from the first row's centre to the last row's. Half a badge
        // at each end takes 20 of it, and the line needs something left over.
        const bool expected = c.count >= 2 && (c.count - 1) * (c.rowExtent + c.spacing) > 20;
        EXPECT_EQ(g.line.has_value(), expected) << c.count << " rows of " << c.rowExtent << " + " << c.spacing;
        EXPECT_DOUBLE_EQ(g.size.height(), c.count * c.rowExtent + (c.count - 1) * c.spacing);
        // Centres a 20 high badge in its row. It is negative for rows lower than 20: with a row of
        // 12 it is -4, so the top badge begins above the segment and the bottom one ends below it.
        const double o = (c.rowExtent - 20) / 2;
        EXPECT_DOUBLE_EQ(g.topBadge.top(), o);
        EXPECT_DOUBLE_EQ(g.bottomBadge.bottom(), g.size.height() - o);
        EXPECT_DOUBLE_EQ(g.topBadge.right(), width + width);
        if (g.line) {
            EXPECT_DOUBLE_EQ(g.line->top(), o + 20);
            EXPECT_DOUBLE_EQ(g.line->bottom(), g.size.height() - o - 20);
            EXPECT_DOUBLE_EQ(g.line->width(), 3);
        }
    }
}

TEST(PickerRail, TapShowsTheTooltipOnlyWhenThereIsOne)
{
    TestWindow window({400, 400});
    const double row = AppScale::of(window.get(), 30);
    auto* rail = new PickerRail({{2, AppIcons::kBolt, AppIcons::kRefresh, QStringLiteral("Near real time"), QString()}},
                                row, AppScale::of(window.get(), 2), AppScale::of(window.get(), 20),
                                AppScale::of(window.get(), 20), window.get());
    rail->move(100, 150);
    window.show();
    // Repeats the arguments given to the rail, so the badge positions match what it draws. They
    // can be used as rail coordinates because the only segment starts at the rail's top.
    const PickerRail::Geometry g = PickerRail::segmentGeometry(2, row, AppScale::of(window.get(), 2),
                                                               AppScale::of(window.get(), 20),
                                                               AppScale::of(window.get(), 20));
    // The bottom badge has no text: nothing.
    QTest::mouseClick(rail, Qt::LeftButton, Qt::NoModifier, g.bottomBadge.center().toPoint());
    // Gives a tooltip time to appear before its absence is checked; checking at once could miss
    // one that opens late.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(rail->openTooltip().has_value());
    // The top badge's tap area reaches into the inset on its left.
    QTest::mouseClick(rail, Qt::LeftButton, Qt::NoModifier, QPoint(2, int(g.topBadge.center().y())));
    ASSERT_TRUE(waitUntil([&] { return rail->openTooltip().has_value(); }));
    EXPECT_EQ(*rail->openTooltip(), QStringLiteral("Near real time"));
    QWidget* tip = window->findChild<QWidget*>(QStringLiteral("PickerRailTooltip"));
    ASSERT_TRUE(tip);
    // The tooltip must end above the badge, so that it does not cover what was tapped. The rail
    // was moved down to 150 to leave room for it.
    EXPECT_LT(tip->geometry().bottom(), rail->mapTo(window.get(), g.topBadge.topLeft().toPoint()).y());

    auto* empty = new PickerRail({}, row, 2, 17, 17, window.get());
    EXPECT_EQ(empty->sizeHint(), QSize(17, 0));
}

} // namespace
