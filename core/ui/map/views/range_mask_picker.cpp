#include "core/ui/map/views/range_mask_picker.h"

#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/views/habitat_range_mask_picker.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_range_slider.h"
#include "core/ui/widgets/pickers/range_mask_panel_box.h"
#include "core/ui/widgets/pickers/range_mask_picker_metrics.h"
#include "core/ui/widgets/pickers/range_mask_picker_shell.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {

// The thin white mark at the middle of the "Sea Surface Height" slider: zero. It takes no input.
class ZeroMark final : public QWidget {
public:
    static constexpr double kWidth = 1.5;
    static constexpr double kHeight = 12;

    explicit ZeroMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("RangeMaskZeroMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(2, static_cast<int>(kHeight));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF((width() - kWidth) / 2, 0, kWidth, kHeight), Qt::white);
    }
};

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

RangeMaskPicker::RangeMaskPicker(MapViewModel& map, SettingsViewModel& settings, QWidget* stack)
    : QWidget(stack), _map(map), _settings(settings)
{
    setObjectName(QStringLiteral("RangeMaskPicker"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (stack) {
        stack->installEventFilter(this);
        setGeometry(stack->rect());
    }
    connect(&_map, &MapViewModel::changed, this, &RangeMaskPicker::rebuild);
    connect(&_settings, &SettingsViewModel::changed, this, &RangeMaskPicker::rebuild);
    if (const LocalizationScope* localization = LocalizationScope::nearest(this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &RangeMaskPicker::rebuild);
    rebuild();
}

RangeMaskPicker::~RangeMaskPicker() = default;

RangeMaskPickerShell* RangeMaskPicker::shell() const
{
    return _shell;
}

QString RangeMaskPicker::startText() const
{
    return _start ? _start->text() : QString();
}

QString RangeMaskPicker::endText() const
{
    return _end ? _end->text() : QString();
}

RangeMaskPickerLogic::Layer RangeMaskPicker::layer() const
{
    return RangeMaskPickerLogic::layerOf(_map);
}

RangeMaskPickerLogic::Units RangeMaskPicker::units() const
{
    return {.temp = _settings.tempUnit(), .speed = _settings.speedUnit()};
}

void RangeMaskPicker::rebuild()
{
    const Mode next = !_map.canUseRangeMask()        ? Mode::none
                      : _map.isProductivityHabitat() ? Mode::habitat
                                                     : Mode::standard;
    if (next != _mode) {
        clearStandard();
        delete _habitat;
        _habitat = nullptr;
        _mode = next;
        if (next == Mode::standard)
            buildStandard();
        else if (next == Mode::habitat) {
            _habitat = new HabitatRangeMaskPicker(_map, _settings, this);
            connect(_habitat, &HabitatRangeMaskPicker::occupiedRegionChanged, this, [this] { followRegion(_habitat); });
            _habitat->show();
        }
    }
    setVisible(_mode != Mode::none);
    if (_mode == Mode::standard)
        updateStandard();
    else if (_mode == Mode::habitat)
        _habitat->refresh();
    if (_mode == Mode::standard)
        followRegion(_shell);
    else if (_mode == Mode::habitat)
        followRegion(_habitat);
}

void RangeMaskPicker::followRegion(const QWidget* source)
{
    QRegion region;
    if (const auto* shell = qobject_cast<const RangeMaskPickerShell*>(source))
        region = shell->occupiedRegion();
    else if (const auto* habitat = qobject_cast<const HabitatRangeMaskPicker*>(source))
        region = habitat->occupiedRegion();
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1);
    setMask(region);
}

void RangeMaskPicker::buildStandard()
{
    _logic = RangeMaskPickerLogic();
    _shell = new RangeMaskPickerShell([this] { _map.toggleRangeMaskPicker(); }, this);
    connect(_shell, &RangeMaskPickerShell::occupiedRegionChanged, this, [this] { followRegion(_shell); });
    QWidget* row = _shell->row();
    _panel = new RangeMaskPanelBox(row);
    _panel->setObjectName(QStringLiteral("RangeMaskPanel"));
    TextStyle style;
    style.size = AppScale::of(this, 13);
    style.weight = 600;
    style.color = Qt::white;
    _start = new StyledText(QString(), style, _panel);
    _start->setWrap(false);
    _start->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _end = new StyledText(QString(), style, _panel);
    _end->setWrap(false);
    _end->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _slider = new PickerRangeSlider(_panel);
    _slider->setObjectName(QStringLiteral("RangeMaskSlider"));
    _slider->setOnChanged([this](SliderRange proposed) { onSliderChanged(proposed); });
    _slider->setOnChangeEnd([this](SliderRange final) { onSliderChangeEnd(final); });
    _zeroMark = new ZeroMark(_panel);
    _close = new PickerCloseButton([this] { _map.closeRangeMaskPicker(); }, row);
    _close->setObjectName(QStringLiteral("RangeMaskClose"));
    _shell->show();
}

void RangeMaskPicker::clearStandard()
{
    delete _shell; // with the row and everything in it
    _shell = nullptr;
    _panel = nullptr;
    _start = nullptr;
    _end = nullptr;
    _slider = nullptr;
    _zeroMark = nullptr;
    _close = nullptr;
}

void RangeMaskPicker::updateStandard()
{
    const RangeMaskPickerLogic::Layer current = layer();
    _logic.sync(current);
    _slider->setDivisions(RangeMaskPickerLogic::divisionsFor(current));
    showSliderValues(current);
    _zeroMark->setVisible(current.dataType == RangeMaskPickerLogic::kSeaSurfaceHeight);

    const RangeMaskPickerMetrics metrics = RangeMaskPickerMetrics::of(this);
    _shell->setState({.isOpen = _map.openPanel() == OpenMapPanel::rangeMaskPicker,
                      .isActive = _map.rangeMaskEnabled(),
                      .bottom = metrics.triggerBottom,
                      .width = metrics.totalWidth,
                      .height = AppScale::of(this, 40)});
    layoutPanel();
}

void RangeMaskPicker::layoutPanel()
{
    const RangeMaskPickerMetrics metrics = RangeMaskPickerMetrics::of(this);
    const RangeMaskPickerLogic::Layer current = layer();
    const double labelWidth =
        RangeMaskPickerLogic::ruleFor(current.dataType, current.isLog, current.isDivergent).labelWidth;
    const QRectF box = _shell->rowBox();
    const double height = box.height();
    _panel->setGeometry(px(box.left()), px(box.top()), px(metrics.panelWidth), px(height));
    const double padding = AppScale::of(this, 8);
    const double sliderLeft = padding + labelWidth + padding;
    const double sliderWidth = std::max(0.0, metrics.panelWidth - 2 * sliderLeft);
    _start->setGeometry(px(padding), 0, px(labelWidth), px(height));
    _slider->setGeometry(px(sliderLeft), 0, px(sliderWidth), px(height));
    _end->setGeometry(px(sliderLeft + sliderWidth + padding), 0, px(labelWidth), px(height));
    _zeroMark->move(px(sliderLeft + _slider->xOf(0.5) - _zeroMark->width() / 2.0),
                    px((height - _zeroMark->height()) / 2));
    _zeroMark->raise();
    const int halo = static_cast<int>(std::lround(_close->halo()));
    const QSize face = _close->child()->size();
    _close->move(px(box.left() + metrics.panelWidth + metrics.gap) - halo, px(box.bottom() - face.height()) - halo);
}

void RangeMaskPicker::onSliderChanged(SliderRange proposed)
{
    const RangeMaskPickerLogic::Layer current = layer();
    _logic.drag(proposed, current);
    showSliderValues(current);
}

void RangeMaskPicker::showSliderValues(const RangeMaskPickerLogic::Layer& current)
{
    _slider->setValues(_logic.shownPositions());
    const ValueRange shown = _logic.shownValues(current);
    _start->setText(RangeMaskPickerLogic::formatValue(current.dataType, shown.min, current.isDivergent, units()));
    _end->setText(RangeMaskPickerLogic::formatValue(current.dataType, shown.max, current.isDivergent, units()));
}

void RangeMaskPicker::onSliderChangeEnd(SliderRange final)
{
    const ValueRange range = _logic.finish(final, layer());
    _map.setRangeMask(range.min, range.max);
}

bool RangeMaskPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (_mode != Mode::none)
            rebuild();
    }
    return QWidget::eventFilter(watched, event);
}
