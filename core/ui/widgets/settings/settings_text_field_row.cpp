/*
 * Places a label and a text field in one fixed-height row and ties the field's width to the row's.
 * The constructor and each resize both go through fitField, which reads the margins back from the
 * layout.
 */
#include "core/ui/widgets/settings/settings_text_field_row.h"

#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/settings_metrics.h"

#include <QHBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

SettingsTextFieldRow::SettingsTextFieldRow(QWidget* label, SettingsTextField* field, QWidget* parent)
    : QWidget(parent), _field(field)
{
    const double side = AppScale::of(parent, 16);
    setFixedHeight(px(settingsRowHeight(parent)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(side), 0, px(side), 0);
    row->setSpacing(0);
    row->addWidget(label, 1);
    row->addSpacing(px(AppScale::of(parent, 12)));
    row->addWidget(field, 0, Qt::AlignVCenter);
    // Has to come after the layout is installed, because fitField dereferences layout().
    fitField();
}

void SettingsTextFieldRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitField();
}

void SettingsTextFieldRow::fitField()
{
    const QMargins margins = layout()->contentsMargins();
    // A row 400 wide with margins of 16 leaves 368.
    const double inner = width() - margins.left() - margins.right();
    // Floored before rounding, so a computed 220.8 becomes 220 and the field doesn't exceed its
    // share.
    _field->setFixedWidth(px(std::floor(settingsTextFieldWidth(inner, AppScale::of(this, 380)))));
}
