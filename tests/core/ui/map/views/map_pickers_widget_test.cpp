// The layer picker, the date picker and the reticle button on screen (offscreen platform), driven
// by QTest pointer input against the real map view model: taps on triggers, rows, slots and the
// close buttons, drags and wheel turns on the date strip, and clicks that must reach the map.
#include "core/l10n/catalogue_languages.h"
#include "core/l10n/localization_scope.h"
#include "core/l10n/skeleton_date_format.h"
#include "core/ui/map/view_models/hourly_slot_labels.h"
#include "core/ui/map/views/date_picker.h"
#include "core/ui/map/views/layer_picker.h"
#include "core/ui/map/views/reticle_overlay.h"
#include "core/ui/map/views/toggle_reticle_button.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_option_button.h"
#include "core/ui/widgets/pickers/picker_rail.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/style/app_scale.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/core/ui/widgets/widget_test_support.h"
#include "tests/support/manual_animation_driver.h"

#include <QPointer>
#include <QScrollArea>
#include <QWheelEvent>

using namespace MapModelTesting;

namespace {

class MapPickersWidgetTest : public MapViewModelFixture {
protected:
    MapPickersWidgetTest() : window({1280, 800})
    {
        stack = new QWidget(window.get());
        stack->resize(1280, 800);
        map = new QWidget(stack); // stands for the map under the pickers
        map->resize(1280, 800);
    }

    // A view's centre in the window's coordinates.
    QPoint centreOf(const QWidget* view) const { return view->mapTo(window.get(), view->rect().center()); }
    void tap(const QWidget* view) { clickAt(window.get(), centreOf(view)); }
    void settle()
    {
        drainPostedEvents();
        animations.runFor(400);
        drainPostedEvents();
    }

    TestWindow window;
    ManualAnimationDriver animations;
    QWidget* stack;
    QWidget* map;
};

PickerOptionButton* row(QWidget* list, const QString& key)
{
    return list->findChild<PickerOptionButton*>(QStringLiteral("row:") + key);
}

TEST_F(MapPickersWidgetTest, LayerPickerOpensDrillsInSelectsAndCloses)
{
    MapViewModel& m = make();
    ready();
    auto* picker = new LayerPicker(m, {}, stack);
    window.show();
    settle();

    // Closed: only the trigger takes taps; the map gets the rest, also where the panel will be.
    PickerTriggerButton* trigger = picker->trigger();
    EXPECT_EQ(trigger->face().text, "SST");
    EXPECT_EQ(widgetAt(window.get(), QPoint(900, 600)), map);
    const QRect triggerBox = trigger->geometry();
    // Two rows above the date trigger: 72 px plus two rows of 42 units above the bottom edge.
    EXPECT_NEAR(800 - (triggerBox.bottom() + 1 - 2), 72 + 2 * 42 * 0.85, 1.0);
    EXPECT_EQ(triggerBox.right() + 1 - 2, 1280);

    tap(trigger);
    settle();
    EXPECT_EQ(m.openPanel(), OpenMapPanel::layerPicker);
    EXPECT_DOUBLE_EQ(picker->triggerRightOffset(), -150);
    EXPECT_DOUBLE_EQ(picker->panelRightOffset(), 10);
    ASSERT_TRUE(picker->list());
    EXPECT_EQ(picker->list()->objectName(), "data-types");
    // The list starts scrolled to its end and the panel stands at the right edge.
    const QRect panel = picker->panel()->geometry();
    EXPECT_EQ(panel.right() + 1, 1280 - 10);

    tap(row(picker->list(), "Chl"));
    settle();
    EXPECT_EQ(picker->list()->objectName(), "instruments-Chl");
    EXPECT_EQ(m.selectedDataType(), "SST"); // a type tap selects nothing
    // The rail stands beside the instruments with its two badges.
    auto* rail = picker->list()->findChild<PickerRail*>();
    ASSERT_TRUE(rail);
    EXPECT_EQ(rail->segments().size(), 1);

    tap(row(picker->list(), "ACRI-ST Composite"));
    settle();
    EXPECT_EQ(m.selectedDataType(), "Chl");
    EXPECT_EQ(m.selectedInstrument(), "ACRI-ST Composite");
    EXPECT_EQ(m.openPanel(), OpenMapPanel::layerPicker); // stays open
    EXPECT_EQ(picker->trigger()->face().text, "Chl");

    tap(picker->list()->findChild<QWidget*>("BackHeader"));
    settle();
    EXPECT_EQ(picker->list()->objectName(), "data-types");
    EXPECT_EQ(row(picker->list(), "Chl")->look(), PickerOptionButton::Look::highlighted);

    // The close button: the panel slides away and a click there reaches the map again.
    const QPoint whereThePanelWas = panel.center();
    tap(picker->panel()->findChild<PickerCloseButton*>());
    settle();
    EXPECT_EQ(m.openPanel(), std::nullopt);
    EXPECT_EQ(widgetAt(window.get(), stack->mapTo(window.get(), whereThePanelWas)), map);
}

TEST_F(MapPickersWidgetTest, LayerPickerShowsOnlyTheEmptyColumnBesideOtherInstrumentLists)
{
    MapViewModel& m = make();
    ready();
    auto* picker = new LayerPicker(m, {}, stack);
    window.show();
    m.toggleLayerPickerDrawer();
    settle();
    tap(row(picker->list(), "Currents"));
    settle();
    auto* rail = picker->list()->findChild<PickerRail*>();
    ASSERT_TRUE(rail);
    EXPECT_TRUE(rail->segments().isEmpty());
    EXPECT_EQ(rail->width(), qRound(20 * 0.85));
    // Currents selected: the trigger shows the arrow on brand blue.
    tap(row(picker->list(), "NEMO"));
    settle();
    EXPECT_EQ(picker->trigger()->face(), (PickerTriggerButton::Face{std::nullopt, AppIcon{0xf1e1}}));
    EXPECT_TRUE(picker->trigger()->isActive());
}

class DatePickerWidgetTest : public MapPickersWidgetTest {
protected:
    DatePicker* open()
    {
        MapViewModel& m = make();
        ready();
        probes.answerLast(localDate(2026, 7, 14));
        drainPostedEvents();
        auto* picker = new DatePicker(m, stack);
        window.show();
        settle();
        tap(picker->trigger());
        settle();
        return picker;
    }
};

TEST_F(DatePickerWidgetTest, TappingTwoSlotsToTheLeftMovesTheDateAndTheWheel)
{
    DatePicker* picker = open();
    MapViewModel& m = *model;
    ASSERT_EQ(m.openPanel(), OpenMapPanel::datePicker);
    EXPECT_EQ(picker->slotLabels().size(), 15);
    EXPECT_EQ(picker->slotLabels().last(), "7/14");
    EXPECT_EQ(picker->pillText(), "Tue, Jul 14");
    // The strip lies at the right edge, the newest slot against the close button's place.
    EXPECT_EQ(picker->strip()->geometry().right() + 1, 1280);

    const QPoint slot = picker->tapLayer()->mapTo(window.get(), QPoint(qRound(picker->slotCentreX(12)), 60));
    clickAt(window.get(), slot);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 12)); // at once
    animations.runFor(350);
    drainPostedEvents();
    EXPECT_EQ(picker->currentItem(), 12);
    EXPECT_EQ(picker->pillText(), "Sun, Jul 12");

    // A tap on the selection closes the picker.
    clickAt(window.get(), picker->tapLayer()->mapTo(window.get(), QPoint(qRound(picker->slotCentreX(12)), 60)));
    settle();
    EXPECT_EQ(m.openPanel(), std::nullopt);
}

TEST_F(DatePickerWidgetTest, DraggingMovesTheDateAsEachSlotPassesTheCentre)
{
    DatePicker* picker = open();
    MapViewModel& m = *model;
    ASSERT_EQ(picker->currentItem(), 14);
    QWidget* layer = picker->tapLayer();
    const double extent = picker->geometry().itemExtent;
    QPoint at(200, 60);
    qint64 time = 1000;
    QMouseEvent press(QEvent::MouseButtonPress, at, layer->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(quint64(time));
    QCoreApplication::sendEvent(layer, &press);
    QList<QDateTime> dates{m.selectedDate()};
    // Half a slot per move, slowly (no fling): right by three slots, then left by two.
    const auto drag = [&](int halfSlots) {
        for (int step = 0; step < std::abs(halfSlots); ++step) {
            at += QPoint(halfSlots > 0 ? qRound(extent / 2) : -qRound(extent / 2), 0);
            time += 200;
            QMouseEvent move(QEvent::MouseMove, at, layer->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            move.setTimestamp(quint64(time));
            QCoreApplication::sendEvent(layer, &move);
            if (dates.last() != m.selectedDate())
                dates << m.selectedDate();
        }
    };
    drag(6);
    drag(-4);
    QMouseEvent release(QEvent::MouseButtonRelease, at, layer->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    release.setTimestamp(quint64(time + 200));
    QCoreApplication::sendEvent(layer, &release);
    settle();
    // Dragging to the right goes back in time, to the left forward, one slot at a time.
    EXPECT_EQ(dates, (QList<QDateTime>{localDate(2026, 7, 14), localDate(2026, 7, 13), localDate(2026, 7, 12),
                                       localDate(2026, 7, 11), localDate(2026, 7, 12), localDate(2026, 7, 13)}));
    EXPECT_EQ(picker->currentItem(), 13);
    EXPECT_EQ(m.selectedDate(), localDate(2026, 7, 13));
    EXPECT_EQ(m.openPanel(), OpenMapPanel::datePicker); // a drag is no tap
}

TEST_F(DatePickerWidgetTest, AFastDragFlingsOnAndSnapsToASlot)
{
    DatePicker* picker = open();
    QWidget* layer = picker->tapLayer();
    QPoint at(100, 60);
    QMouseEvent press(QEvent::MouseButtonPress, at, layer->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(1000);
    QCoreApplication::sendEvent(layer, &press);
    for (int step = 1; step <= 4; ++step) {
        at += QPoint(30, 0);
        QMouseEvent move(QEvent::MouseMove, at, layer->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        move.setTimestamp(quint64(1000 + step * 10)); // 3000 px/s to the right
        QCoreApplication::sendEvent(layer, &move);
    }
    const int afterDrag = picker->currentItem();
    QMouseEvent release(QEvent::MouseButtonRelease, at, layer->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    release.setTimestamp(1045);
    QCoreApplication::sendEvent(layer, &release);
    animations.runFor(3000);
    drainPostedEvents();
    EXPECT_LT(picker->currentItem(), afterDrag); // went on towards older slots
    const double extent = picker->geometry().itemExtent;
    EXPECT_NEAR(picker->offset(), picker->currentItem() * extent, 1e-6); // on a slot
    EXPECT_EQ(model->selectedDate(), picker->state().dateSlots()[picker->currentItem()]);
}

TEST_F(DatePickerWidgetTest, AWheelTurnMovesOneSlotAndIsNotPassedOn)
{
    DatePicker* picker = open();
    QWidget* layer = picker->tapLayer();
    const QPointF at(200, 60);
    QWheelEvent turn(at, layer->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(layer, &turn);
    settle();
    EXPECT_TRUE(turn.isAccepted());
    EXPECT_EQ(picker->currentItem(), 13); // a turn away from the user: one slot older
    EXPECT_EQ(model->selectedDate(), localDate(2026, 7, 13));
}

TEST_F(DatePickerWidgetTest, HourlyLayersLabelTheirSlotsByHour)
{
    DatePicker* picker = open();
    model->setLayer(QString("SST"), QString("GOES-EAST"));
    settle();
    const QStringList labels = picker->slotLabels();
    ASSERT_EQ(labels.size(), 64);
    EXPECT_EQ(labels.last(), QString::fromUtf8("3\u202fpm"));
    EXPECT_EQ(labels.first(), QString::fromUtf8("12\u202fam"));
}

TEST_F(DatePickerWidgetTest, HourlySlotLabelsFitTheirSlotsInEveryCatalogueLanguage)
{
    DatePicker* picker = open();
    model->setLayer(QString("SST"), QString("GOES-EAST"));
    settle();
    auto* scope = window->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scope, nullptr);
    const double slot = picker->geometry().slotWidth;
    EXPECT_NEAR(slot, AppScale::of(picker, 50), 1e-9);
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        SCOPED_TRACE(language.code.toString().toStdString());
        scope->setPreferredLocales({AppLocale::parse(language.code.toString().replace(u'_', u'-'))});
        settle();
        const QStringList labels = picker->slotLabels();
        ASSERT_EQ(labels.size(), 64);
        for (const QString& label : labels)
            EXPECT_TRUE(PickerOptionButton::labelFits(picker, label, slot)) << label.toStdString();
        // Neighbours read alike: one form for all slots, ICU's own for the language.
        QString form;
        for (const QString& skeleton : HourlySlotLabels::skeletons()) {
            if (labels.last()
                == SkeletonDateFormat::formatLower(picker->state().dateSlots().last(), skeleton,
                                                   scope->locale().toString())) {
                form = skeleton;
                break;
            }
        }
        EXPECT_FALSE(form.isEmpty());
        if (language.code == u"en") {
            EXPECT_EQ(form, "ha"); // the hour and day period where they fit
        }
        if (language.code == u"ja") {
            EXPECT_EQ(labels.last(), QString::fromUtf8("15時"));
        }
    }
}

TEST_F(DatePickerWidgetTest, AModelMovedDateSlidesInANewTriggerAPickedDateOnlyChangesTheText)
{
    DatePicker* picker = open();
    MapViewModel& m = *model;
    tap(picker->strip()->findChild<PickerCloseButton*>());
    settle();
    QPointer<PickerTriggerButton> first = picker->trigger();
    m.setDate(localDate(2026, 7, 10));
    settle();
    EXPECT_EQ(picker->trigger(), first.data());
    EXPECT_EQ(first->face().text, "7/10");

    // A layer whose newest data lies before the picked date: the model moves the date.
    m.setLayer(QString("Chl"), QString("ACRI-ST Composite"));
    probes.answerLast(localDate(2026, 7, 8));
    drainPostedEvents();
    EXPECT_NE(picker->trigger(), first.data());
    EXPECT_EQ(picker->trigger()->face().text, "7/8");
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()); // the old one slid out and is gone
    EXPECT_EQ(picker->trigger()->geometry().right() + 1 - 2, 1280);
}

TEST_F(DatePickerWidgetTest, WithoutALayerTheTriggerIsOutOfSight)
{
    MapViewModel& m = make();
    auto* picker = new DatePicker(m, stack);
    window.show();
    settle();
    EXPECT_DOUBLE_EQ(picker->triggerRightOffset(), -150);
    ready(); // a layer: the trigger slides in
    settle();
    EXPECT_DOUBLE_EQ(picker->triggerRightOffset(), 0);
    // The lowest trigger row: 72 px plus one row of 42 units above the bottom.
    EXPECT_NEAR(800 - (picker->trigger()->geometry().bottom() + 1 - 2), 72 + 42 * 0.85, 1.0);
}

TEST_F(MapPickersWidgetTest, TheReticleButtonHidesAndShowsTheReadout)
{
    MapViewModel& m = make();
    ready();
    auto* overlay = new ReticleOverlay(reticle, settings, m, stack);
    auto* button = new ToggleReticleButton(reticle, stack);
    window.show();
    m.onDesktopCameraChanged({.center = {25.7, -80.2}, .zoom = 7.5});
    settle();
    EXPECT_TRUE(button->isActive());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->column()->isVisible());

    clickAt(window.get(), stack->mapTo(window.get(), button->faceGeometry().center()));
    EXPECT_FALSE(reticle.isReadoutShown());
    EXPECT_FALSE(button->isActive());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(overlay->column()->isVisible());

    clickAt(window.get(), stack->mapTo(window.get(), button->faceGeometry().center()));
    EXPECT_TRUE(overlay->column()->isVisible());
    EXPECT_TRUE(button->isActive());
}

} // namespace
