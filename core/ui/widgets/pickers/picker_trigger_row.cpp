/*
 * Adds an unscaled base distance to the row number times the scaled pitch.
 */
#include "core/ui/widgets/pickers/picker_trigger_row.h"

#include "core/ui/widgets/style/app_scale.h"

double PickerTriggerRow::bottomOffset(const QWidget* context, int row)
{
    return kBaseOffset + row * AppScale::of(context, kRowPitch);
}
