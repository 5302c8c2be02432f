#pragma once

#include "core/ui/widgets/sheets/detail_row.h"

#include <QList>

// Collects the lines of one details group, in order of addition.
class DetailGroupBuilder {
public:
    explicit DetailGroupBuilder(QList<DetailRowData> rows = {}) : _rows(std::move(rows)) {}

    void add(const QString& label, const QString& value) { _rows.append({label, value}); }
    // Adds the line only when `condition` holds (the caller computes the value either way).
    void addIf(bool condition, const QString& label, const QString& value)
    {
        if (condition)
            add(label, value);
    }
    // A fixed copy of the lines so far: later additions do not change it, and it cannot be
    // changed itself.
    const QList<DetailRowData> build() const { return _rows; }
    bool hasRows() const { return !_rows.isEmpty(); }
    // The lines as views, for a DetailRowGroup.
    QList<QWidget*> buildViews() const;

private:
    QList<DetailRowData> _rows;
};
