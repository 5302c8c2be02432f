#include "core/data/models/fish_base_data.h"

#include "core/utils/number_text.h"

namespace {

QString chlBand(double min, double max)
{
    return NumberText::plain(min) + u'-' + NumberText::plain(max) + QStringLiteral(" mg/m³");
}

} // namespace

QString FishBaseData::typicalChl() const
{
    return chlBand(chlTypicalMin, chlTypicalMax);
}

QString FishBaseData::idealChl() const
{
    return chlBand(chlIdealMin, chlIdealMax);
}
