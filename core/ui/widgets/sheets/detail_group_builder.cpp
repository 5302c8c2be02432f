/*
 * Makes one new DetailRow per stored line, without a parent, in order.
 */
#include "core/ui/widgets/sheets/detail_group_builder.h"

QList<QWidget*> DetailGroupBuilder::buildViews() const
{
    QList<QWidget*> views;
    for (const DetailRowData& row : _rows)
        views.append(new DetailRow(row));
    return views;
}
