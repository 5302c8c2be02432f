/*
 * Edits the habitat envelope with five sliders in a shell that opens and closes. While a slider
 * moves, draft() stores the new envelope in _logic and redraws; when the change ends, commit()
 * does the same and also passes the envelope to the map. refresh() goes the other way: it syncs
 * _logic with the map's instrument and effective habitat, then redraws and lays out. The widget
 * spans its parent but is masked to the shell's occupied region, so the map around it stays
 * reachable.
 */
#include "core/ui/map/views/habitat_range_mask_picker.h"

#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/pickers/compact_slider_painter.h"
#include "core/ui/widgets/pickers/dual_bead_slider.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/quad_band_slider.h"
#include "core/ui/widgets/pickers/range_mask_panel_box.h"
#include "core/ui/widgets/pickers/range_mask_picker_metrics.h"
#include "core/ui/widgets/pickers/range_mask_picker_shell.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QEvent>

#include <cmath>

using Row = HabitatPickerLogic::Row;

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// Has to match the rows listed in layoutPanel(): a missing entry there would be a null pointer
// that the loop dereferences. It also sets the shell's height in showDraft().
constexpr int kRowCount = 5;

} // namespace

// Members are initialised in the order the class declares them, so _shell has to be declared
// before the panel and buttons that use its row(), and _panel before the sliders.
HabitatRangeMaskPicker::HabitatRangeMaskPicker(MapViewModel& map, SettingsViewModel& settings, QWidget* parent)
    : QWidget(parent)
    , _map(map)
    , _settings(settings)
    , _shell(new RangeMaskPickerShell([this] { _map.toggleRangeMaskPicker(); }, this))
    , _panel(new RangeMaskPanelBox(_shell->row()))
    , _sst(new QuadBandSlider(_panel))
    , _chl(new QuadBandSlider(_panel))
    , _depth(new DualBeadSlider(_panel))
    , _fronts(new DualBeadSlider(_panel))
    , _structure(new DualBeadSlider(_panel))
    , _reset(new PickerIconButton(
          AppIcons::kRefresh, std::nullopt, [this] { resetToPreset(); }, _shell->row()))
    , _close(new PickerCloseButton([this] { _map.closeRangeMaskPicker(); }, _shell->row()))
{
    setObjectName(QStringLiteral("HabitatRangeMaskPicker"));
    setAttribute(Qt::WA_TranslucentBackground);
    _panel->setObjectName(QStringLiteral("HabitatPanel"));
    _reset->setObjectName(QStringLiteral("HabitatReset"));
    _reset->setIconMirrored(true);
    _close->setObjectName(QStringLiteral("HabitatClose"));
    _sst->setTitle(QStringLiteral("SST"));
    _chl->setTitle(QStringLiteral("Chl"));
    _depth->setFill(true);

    for (auto [slider, row] : {std::pair{_sst, Row::sst}, std::pair{_chl, Row::chl}}) {
        // A plain copy for the callbacks to capture by value, as they outlive the loop; structured
        // bindings cannot be captured before C++20.
        const Row r = row;
        slider->setOnChanged([this, r](SliderRange outer, SliderRange inner) {
            draft(HabitatPickerLogic::withBand(r, *_logic.draft(), outer, inner));
        });
        slider->setOnChangeEnd([this, r](SliderRange outer, SliderRange inner) {
            commit(HabitatPickerLogic::withBand(r, *_logic.draft(), outer, inner));
        });
    }
    // These rows hold one value: start is read and end ignored, as showDraft() puts both at the
    // same position.
    for (auto [slider, row] :
         {std::pair{_depth, Row::depth}, std::pair{_fronts, Row::fronts}, std::pair{_structure, Row::structure}}) {
        const Row r = row;
        slider->setOnChanged(
            [this, r](SliderRange values) { draft(HabitatPickerLogic::withValue(r, *_logic.draft(), values.start)); });
        slider->setOnChangeEnd(
            [this, r](SliderRange values) { commit(HabitatPickerLogic::withValue(r, *_logic.draft(), values.start)); });
    }
    connect(_shell, &RangeMaskPickerShell::occupiedRegionChanged, this, [this] {
        setMask(_shell->occupiedRegion());
        emit occupiedRegionChanged();
    });
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    setMask(_shell->occupiedRegion());
    refresh();
}

HabitatRangeMaskPicker::~HabitatRangeMaskPicker() = default;

QRegion HabitatRangeMaskPicker::occupiedRegion() const
{
    return _shell->occupiedRegion();
}

QuadBandSlider* HabitatRangeMaskPicker::bandSlider(Row row) const
{
    return row == Row::sst ? _sst : row == Row::chl ? _chl : nullptr;
}

DualBeadSlider* HabitatRangeMaskPicker::valueSlider(Row row) const
{
    return row == Row::depth ? _depth : row == Row::fronts ? _fronts : row == Row::structure ? _structure : nullptr;
}

// Without a default the effective habitat stands in, so the preset marks and the modified test
// then measure the draft against the envelope in force.
HabitatEnvelope HabitatRangeMaskPicker::preset() const
{
    const RangeMaskViewModel& masks = _map.rangeMaskViewModel();
    return masks.defaultHabitat().value_or(masks.effectiveHabitat());
}

HabitatPickerLogic::Units HabitatRangeMaskPicker::units() const
{
    return {.temp = _settings.tempUnit(), .depth = _settings.depthUnit()};
}

// Looks at the draft, so the answer can change during a drag, before the map has the new envelope.
bool HabitatRangeMaskPicker::isModified() const
{
    return _logic.modified(preset());
}

// The order matters: showDraft() dereferences the draft without a check, so _logic is synced
// first, and it hands the shell its size before layoutPanel() reads rowBox().
void HabitatRangeMaskPicker::refresh()
{
    _logic.sync(_map.selectedInstrument(), _map.rangeMaskViewModel().effectiveHabitat());
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    const AppLocalizations* texts = localization ? localization->catalogue() : nullptr;
    _depth->setTitle(texts ? texts->settingsDepth() : QStringLiteral("Depth"));
    _fronts->setTitle(texts ? texts->habitatFronts() : QStringLiteral("Fronts"));
    _structure->setTitle(texts ? texts->habitatStruct() : QStringLiteral("Struct"));
    showDraft();
    layoutPanel();
}

void HabitatRangeMaskPicker::showDraft()
{
    const HabitatEnvelope& shown = *_logic.draft();
    const HabitatEnvelope base = preset();
    for (Row row : {Row::sst, Row::chl}) {
        QuadBandSlider* slider = bandSlider(row);
        const BandPositions positions = HabitatPickerLogic::bandPositions(row, shown);
        const BandPositions presets = HabitatPickerLogic::bandPositions(row, base);
        slider->setBands(positions.outer, positions.inner);
        slider->setPresets(presets.outer, presets.inner);
        // Units go into the labels alone; the positions are worked out without them.
        slider->setLabels(HabitatPickerLogic::bandLabels(row, shown, units()));
    }
    for (Row row : {Row::depth, Row::fronts, Row::structure}) {
        DualBeadSlider* slider = valueSlider(row);
        const double at = HabitatPickerLogic::valuePosition(row, shown);
        const double presetAt = HabitatPickerLogic::valuePosition(row, base);
        slider->setValues({at, at});
        slider->setPreset({presetAt, presetAt});
        slider->setLabels({HabitatPickerLogic::valueLabel(row, shown, units()), QString()});
    }
    const bool modified = _logic.modified(base);
    _reset->setVisible(modified);

    // The height is five rows of 56 plus 20, which is the two paddings of 10 that layoutPanel()
    // takes off again. At a scale factor of 1 that makes 300 px.
    const RangeMaskPickerMetrics metrics = RangeMaskPickerMetrics::of(this, kMaxPanelWidth);
    _shell->setState({.isOpen = _map.openPanel() == OpenMapPanel::rangeMaskPicker,
                      .isActive = modified,
                      .bottom = metrics.triggerBottom,
                      .width = metrics.totalWidth,
                      .height = kRowCount * AppScale::of(this, 56) + AppScale::of(this, 20)});
}

void HabitatRangeMaskPicker::layoutPanel()
{
    const RangeMaskPickerMetrics metrics = RangeMaskPickerMetrics::of(this, kMaxPanelWidth);
    const QRectF box = _shell->rowBox();
    _panel->setGeometry(px(box.left()), px(box.top()), px(metrics.panelWidth), px(box.height()));
    const double padding = AppScale::of(this, 10);
    const double rowHeight = (box.height() - 2 * padding) / kRowCount;
    QWidget* const rows[kRowCount] = {_sst, _chl, _depth, _fronts, _structure};
    for (int i = 0; i < kRowCount; ++i) {
        QWidget* slider = rows[i];
        // Centres the slider in its row, in panel coordinates. For depth (i = 2) with 56 px rows,
        // a padding of 10 and a slider 40 px high, top is 10 + 112 + 8 = 130.
        const double top = padding + i * rowHeight + (rowHeight - slider->height()) / 2;
        slider->setGeometry(CompactSliderPainter::geometryFor(
            QRect(px(padding), px(top), px(metrics.panelWidth - 2 * padding), slider->height())));
    }
    const double columnLeft = box.left() + metrics.panelWidth + metrics.gap;
    // Both buttons shift left and up by the halo, so that content sitting that far inside them
    // lines up with the column's left edge and the panel's top or bottom.
    const int halo = static_cast<int>(std::lround(_close->halo()));
    _reset->move(px(columnLeft) - halo, px(box.top()) - halo);
    _close->move(px(columnLeft) - halo, px(box.bottom() - _close->child()->height()) - halo);
}

void HabitatRangeMaskPicker::draft(const HabitatEnvelope& envelope)
{
    _logic.setDraft(envelope);
    showDraft();
}

// The draft and sliders are updated before the map is told, so whatever the map sets off in
// response finds them current.
void HabitatRangeMaskPicker::commit(const HabitatEnvelope& envelope)
{
    _logic.setDraft(envelope);
    showDraft();
    _map.setProductivityHabitat(envelope);
}

// Shows the preset at once, then asks the map to reset instead of handing it the preset as a new
// envelope.
void HabitatRangeMaskPicker::resetToPreset()
{
    _logic.setDraft(preset());
    showDraft();
    _map.resetProductivityHabitat();
}

bool HabitatRangeMaskPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The metrics are taken from this widget, so the panel is laid out after the new size is set.
    // The event still goes on to the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}
