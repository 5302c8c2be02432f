/*
 * Builds one of three contents at construction, an icon, a label with a chevron, or a label alone,
 * and keeps that choice for the button's life. The child pointers that stay null record the
 * choice, so later setters test them before use. The setters write to the stored options first and
 * then pass the change on to the children or to refresh(), which derives colours and tap state
 * from those options. The button paints its surface itself, beneath the children.
 */
#include "core/ui/widgets/controls/settings_button.h"

#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/settings_metrics.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

SettingsButton::SettingsButton(Options options, std::function<void()> onTap, QWidget* parent)
    : TapArea(parent), _options(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(std::move(onTap));
    const QMarginsF padding = settingsControlPadding(parent);
    auto* row = new QHBoxLayout(this);
    // No margin above or below: the height is fixed further down and the children are centred in
    // it.
    row->setContentsMargins(px(padding.left()), 0, px(padding.right()), 0);
    row->setSpacing(0);
    const double iconSize = settingsControlIconSize(parent);
    // The icon wins when options ask for both an icon and a drop-down; no label or chevron is then
    // created.
    if (!_options.icon.isNull()) {
        // The invalid colour is a placeholder, as for the chevron below; refresh() sets the real
        // one before the constructor ends.
        _iconView = new IconView(_options.icon, iconSize, QColor(), this);
        row->addWidget(_iconView, 0, Qt::AlignCenter);
        // An icon shows no text, so its label becomes the tooltip.
        if (_options.buttonLabel)
            setToolTip(*_options.buttonLabel);
    } else if (_options.isDropdown) {
        _label = new StyledText(_options.buttonLabel.value_or(QString()), AppScale::settingsButtonLabel(parent), this);
        _label->setWrap(false);
        _label->setMaxLines(1);
        _label->setEllipsis(true);
        _label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The stretch gives the label the spare width, which pushes the chevron to the row's end.
        row->addWidget(_label, 1);
        _chevron = new ExpandChevron(_options.isOpen, QColor(), iconSize, this);
        row->addWidget(_chevron, 0, Qt::AlignVCenter);
        fitDropdownWidth(parent);
    } else {
        _label = new StyledText(_options.buttonLabel.value_or(QString()), AppScale::settingsButtonLabel(parent), this);
        _label->setWrap(false);
        _label->setMaxLines(1);
        _label->setAlignment(Qt::AlignCenter);
        row->addWidget(_label, 0, Qt::AlignCenter);
    }
    // Lets presses on the icon, label or chevron reach the button itself. It covers the children
    // that exist at this point, so it has to come after they are created.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(px(settingsControlHeight(parent)));
    // Needs the children in place, since it colours them.
    refresh();
}

QColor SettingsButton::baseColor() const
{
    if (_options.color)
        return *_options.color;
    return QColor::fromRgba(_options.isDestructive ? AppPalette::kDestructiveRed : AppPalette::kInk);
}

QColor SettingsButton::contentColor() const
{
    return AppPalette::withAlpha(baseColor().rgba(), _options.isDisabled ? 100 : 255);
}

QColor SettingsButton::fillColor() const
{
    return AppPalette::withAlpha(baseColor().rgba(), _options.isDisabled ? 10 : 20);
}

// Needs both label and chevron once the button fits its label; the callers check for them.
void SettingsButton::fitDropdownWidth(const QWidget* context)
{
    // Fixed at the drop-down width; a button that fits its label grows when the label and chevron
    // need more (a long word, a script with wide glyphs), so its label is never cut.
    const int fixed = px(AppScale::settingsMenuButtonMinWidth(context));
    if (!_fitsLabel) {
        setFixedWidth(fixed);
        return;
    }
    const QMarginsF padding = settingsControlPadding(context);
    const int content = int(std::ceil(padding.left() + padding.right())) + _label->sizeHint().width()
                        + _chevron->sizeHint().width();
    // With a minimum of 80, padding of 20 in all and a chevron of 18, a label of 70 gives 108,
    // while a label of 30 needs just 68 and stays at 80.
    setFixedWidth(std::max(fixed, content));
}

void SettingsButton::setFitsLabel(bool fits)
{
    _fitsLabel = fits;
    if (_options.isDropdown && _label && _chevron)
        fitDropdownWidth(parentWidget() ? parentWidget() : this);
}

void SettingsButton::setLabel(const QString& label)
{
    _options.buttonLabel = label;
    if (_label)
        _label->setText(label);
    // Comes after setText(), because the width is worked out from the label's new size hint.
    if (_options.isDropdown && _label && _chevron)
        fitDropdownWidth(parentWidget() ? parentWidget() : this);
    if (_iconView)
        setToolTip(label);
    // A button with the label alone has no fixed width, so its layout has to ask for the new hint.
    updateGeometry();
}

void SettingsButton::setOpen(bool open)
{
    _options.isOpen = open;
    if (_chevron)
        _chevron->setExpanded(open);
}

void SettingsButton::setDisabled(bool disabled)
{
    _options.isDisabled = disabled;
    refresh();
}

// Brings tap state and colours in line with the options; call it after a change to either the
// disabled flag or the colours.
void SettingsButton::refresh()
{
    setTapEnabled(!_options.isDisabled);
    const QColor content = contentColor();
    if (_label)
        _label->setFallbackColor(content);
    if (_chevron)
        _chevron->setColor(content);
    if (_iconView)
        _iconView->setColor(content);
    // The children repaint for their own colours, but the surface behind them is drawn here and
    // depends on the disabled flag too.
    update();
}

QSize SettingsButton::sizeHint() const
{
    // The width comes from the row layout through QWidget; the height is replaced so that it
    // matches the fixed one.
    return {QWidget::sizeHint().width(), px(settingsControlHeight(parentWidget()))};
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = AppScale::of(this, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(rect(), radius, radius);
    // A button that ignores taps gets no press or hover layer, so it gives no sign of reacting.
    if (reactsToTaps() && (isPressed() || isHovered())) {
        painter.setBrush(AppPalette::withAlpha(baseColor().rgba(), isPressed() ? 31 : 10));
        painter.drawRoundedRect(rect(), radius, radius);
    }
}
