#pragma once

#include "core/ui/instruments/view_models/instruments_view_model.h"

#include <QStringList>
#include <QWidget>

#include <chrono>

class DeferredRebuild;
class InstrumentsViewModel;

// The failover editor: for position, heading and speed one block each (between dividers) with
// the kind's order of sources, numbered from 1, the source in use marked with a green dot and
// the emphasised name, each row with a drag handle; dropping a row from index i at final index
// j reorders that kind (reorderMaster). The device's own location estimate is always the
// fixed, undraggable last row. Follows the view model (after it notifies, when the orders, the
// sources in use or the names changed; never during a drag).
class InstrumentsFailoverSection final : public QWidget {
    Q_OBJECT
public:
    // A dragged row is lifted onto its surface, and set down on a drop, over this time.
    static constexpr std::chrono::milliseconds kLiftDuration{200};

    // Does not take ownership of `viewModel`, which must outlive the section.
    explicit InstrumentsFailoverSection(InstrumentsViewModel& viewModel, QWidget* parent = nullptr);

    // The ids of a kind's block as shown, the device row last ("device_location").
    QStringList shownOrder(NmeaDataKind kind) const;
    // The block's row that shows the green dot, or -1.
    int activeRow(NmeaDataKind kind) const;
    // The drag handle of a block's row (nullptr for the device row and out of range).
    QWidget* dragHandle(NmeaDataKind kind, int row) const;
    // How far a block's row is lifted: 0 at rest, 1 once the lift has run (kLiftDuration) while
    // it is dragged; -1 when there is no such draggable row.
    double liftProgress(NmeaDataKind kind, int row) const;
    // What dropping the row from `from` at `to` does.
    void reorder(NmeaDataKind kind, int from, int to);

protected:
    bool event(QEvent* event) override;

private:
    void rebuildIfChanged();
    void rebuild();
    QStringList signature() const;
    QString nameFor(const QString& id) const;
    QWidget* buildBlock(NmeaDataKind kind, const QString& title);

    InstrumentsViewModel& _viewModel;
    DeferredRebuild* _rebuild;
    QStringList _shown;
    bool _dragging = false;
};
