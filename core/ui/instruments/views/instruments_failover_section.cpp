/*
 * Shows three blocks, one per navigation data kind, and turns a drag of a row into a reorder
 * request to the view model. A press on a handle goes from DragGrip to its OrderList, which moves
 * the row by hand and on release reports the old and new index to the section. Nothing is
 * reordered on screen here: the request goes to the view model, whose change notification
 * schedules a check, and the rows are rebuilt only if the compared signature differs. The dragging
 * flag holds such rebuilds back, and the end of a drag schedules the check again.
 */
#include "core/ui/instruments/views/instruments_failover_section.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/settings/settings_identity_row.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest pixel instead of cutting off, so a scaled 23.6 becomes 24 and not 23.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// The kinds the signature covers, which must match the blocks rebuild() makes: a kind with a block
// but no entry here would not refresh when its order changes.
const NmeaDataKind kKinds[] = {NmeaDataKind::position, NmeaDataKind::heading, NmeaDataKind::speed};

QString kindName(NmeaDataKind kind)
{
    return NmeaEnums::name(kind);
}

// AIS has no active source in this structure, so it gives an empty result, the same as a kind
// without a source in use.
std::optional<QString> activeIdFor(const ActiveNavSources& active, NmeaDataKind kind)
{
    switch (kind) {
    case NmeaDataKind::position:
        return active.positionSourceId;
    case NmeaDataKind::heading:
        return active.headingSourceId;
    case NmeaDataKind::speed:
        return active.speedSourceId;
    case NmeaDataKind::ais:
        break;
    }
    return std::nullopt;
}

// A row that may be lifted: while it is dragged it rises onto a faint surface of its own, which
// fades in over the lift time (and out again when the row is set down).
class OrderRow final : public QWidget {
public:
    explicit OrderRow(QWidget* parent) : QWidget(parent)
    {
        _lift.setDuration(static_cast<int>(InstrumentsFailoverSection::kLiftDuration.count()));
        _lift.setEasingCurve(QEasingCurve::InOutCubic);
        QObject::connect(&_lift, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            _progress = value.toDouble();
            update();
        });
    }

    // Starts from the present progress and not from 0 or 1, so a row set down halfway does not
    // jump. Dropped at 0.4, it fades from 0.4 to 0, still over the full duration. The running
    // animation is stopped first, so that it does not go on between mixed old and new end values.
    void setLifted(bool lifted)
    {
        _lift.stop();
        _lift.setStartValue(_progress);
        _lift.setEndValue(lifted ? 1.0 : 0.0);
        _lift.start();
    }
    double liftProgress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_progress <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The alpha reaches at most 10 of 255: at half lift it is 5, at full lift 10.
        painter.setBrush(AppPalette::withAlpha(AppPalette::kInk, static_cast<int>(std::lround(10 * _progress))));
        const double r = AppScale::of(this, 8);
        painter.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QVariantAnimation _lift;
    double _progress = 0;
};

// The draggable rows of one kind: a press on a row's handle lifts the row, moving follows the
// pointer, the release drops it at the nearest place and reports from and to.
class OrderList final : public QWidget {
public:
    OrderList(std::function<void(int, int)> onReorder, std::function<void(bool)> onDragging, QWidget* parent)
        : QWidget(parent), _onReorder(std::move(onReorder)), _onDragging(std::move(onDragging))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }

    void addRow(OrderRow* row)
    {
        _rows.append(row);
        layout()->addWidget(row);
    }
    const QList<OrderRow*>& rows() const { return _rows; }

    // Remembers where the pointer and the row stood, which moveTo() needs to keep the row at the
    // same distance from the pointer. Raising the row draws it above the siblings it passes over.
    // `index` must be a valid index into the rows.
    void press(int index, QPointF global)
    {
        _from = index;
        _startY = global.y();
        _startTop = _rows[index]->y();
        _rows[index]->setLifted(true);
        _rows[index]->raise();
        _onDragging(true);
    }
    void moveTo(QPointF global)
    {
        if (_from < 0)
            return;
        OrderRow* row = _rows[_from];
        // The row's new top is its old top plus the pointer's travel, kept inside the list. With
        // three rows of 40 px, row 0 pressed at y 300 and moved to 365 gets top 65; moved to 500
        // it stops at 80, the top of the last place.
        const int top = std::clamp(static_cast<int>(_startTop + global.y() - _startY), 0,
                                   std::max(0, height() - row->height()));
        // Moves the widget past the layout, which still holds the old order; release() lets the
        // layout place it again.
        row->move(row->x(), top);
    }
    // Turns the row's position into an index by dividing by its own height, which takes the rows
    // to be equally high. A top of 65 with 40 px rows is 1.6, rounded to index 2; a top of 15 is
    // 0.4 and stays at 0. Without a press before it, the call does nothing.
    void release()
    {
        if (_from < 0)
            return;
        OrderRow* row = _rows[_from];
        const int rowHeight = std::max(1, row->height());
        const int to = std::clamp(static_cast<int>(std::lround(double(row->y()) / rowHeight)), 0,
                                  static_cast<int>(_rows.size()) - 1);
        // The drag is closed before the callbacks run, so any further move or release finds no row
        // in hand.
        const int from = _from;
        _from = -1;
        row->setLifted(false);
        // A box layout whose rectangle is unchanged skips placing its items unless it is marked
        // dirty. Invalidating it first makes activate() put the dropped row back into its old
        // slot, where it stays until the view model reports the new order.
        layout()->invalidate();
        layout()->activate();
        // Ends the drag before reporting the move, so that a notification caused by the reorder is
        // no longer held back by the dragging flag.
        _onDragging(false);
        if (to != from)
            _onReorder(from, to);
    }

private:
    std::function<void(int, int)> _onReorder;
    std::function<void(bool)> _onDragging;
    QList<OrderRow*> _rows;
    int _from = -1;
    double _startY = 0;
    int _startTop = 0;
};

// The handle at a row's end: starts, follows and ends the drag of its row.
class DragGrip final : public QWidget {
public:
    // `index` is the row's place when the list was built. It stays right because a new order is
    // shown by building new rows, not by rearranging these.
    DragGrip(OrderList* list, int index, QWidget* parent) : QWidget(parent), _list(list), _index(index)
    {
        setObjectName(QStringLiteral("FailoverDragHandle"));
        const int side = px(AppScale::of(parent, 24));
        setFixedSize(side, side);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, AppIcons::kDragHandle, QRectF(rect()), AppScale::of(this, 22),
                        QColor::fromRgba(AppPalette::kGrey));
    }
    // Passes global positions because the handle travels with its row: local ones would shift
    // under the pointer during the drag. Qt keeps sending moves to the pressed widget, so the drag
    // goes on when the pointer leaves the handle.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && _list)
            _list->press(_index, event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (_list)
            _list->moveTo(event->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && _list)
            _list->release();
    }

private:
    QPointer<OrderList> _list;
    int _index;
};

} // namespace

InstrumentsFailoverSection::InstrumentsFailoverSection(InstrumentsViewModel& viewModel, QWidget* parent)
    : QWidget(parent), _viewModel(viewModel)
{
    setObjectName(QStringLiteral("InstrumentsFailoverSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _rebuild = new DeferredRebuild(this, [this] { rebuildIfChanged(); });
    connect(&_viewModel, &InstrumentsViewModel::changed, _rebuild, &DeferredRebuild::schedule);
    rebuild();
}

// Falls back to the id itself when no source has it, so an order entry without a matching source
// still shows some text.
QString InstrumentsFailoverSection::nameFor(const QString& id) const
{
    for (const NmeaSourceConfig& source : _viewModel.sources()) {
        if (source.id == id)
            return source.displayLabel();
    }
    return id;
}

// Removes the device entry wherever the stored order has it, then appends it once. An order of
// device, a, b is shown as a, b, device, and an empty order still gives the device row.
QStringList InstrumentsFailoverSection::shownOrder(NmeaDataKind kind) const
{
    QStringList ids = _viewModel.matrix().orderFor(kind);
    ids.removeAll(NavFailoverMatrix::kDeviceLocationId);
    ids.append(NavFailoverMatrix::kDeviceLocationId);
    return ids;
}

// Gives -1 in two cases: no source is in use, or the one in use is not in the shown order, where
// indexOf() itself returns -1.
int InstrumentsFailoverSection::activeRow(NmeaDataKind kind) const
{
    const std::optional<QString> active = activeIdFor(_viewModel.activeSources(), kind);
    return active ? static_cast<int>(shownOrder(kind).indexOf(*active)) : -1;
}

// Searches by the object names and the "row" property that buildBlock() and DragGrip set, so these
// strings have to be changed together.
QWidget* InstrumentsFailoverSection::dragHandle(NmeaDataKind kind, int row) const
{
    const QList<QWidget*> handles = findChild<QWidget*>(QStringLiteral("Order-") + kindName(kind))
                                        ->findChildren<QWidget*>(QStringLiteral("FailoverDragHandle"));
    for (QWidget* handle : handles) {
        if (handle->property("row").toInt() == row)
            return handle;
    }
    return nullptr;
}

double InstrumentsFailoverSection::liftProgress(NmeaDataKind kind, int row) const
{
    // Climbs from the handle because the identity row sits between it and the lifted row. OrderRow
    // has no Q_OBJECT macro, hence dynamic_cast instead of qobject_cast.
    for (const QWidget* up = dragHandle(kind, row); up; up = up->parentWidget()) {
        if (const auto* lifted = dynamic_cast<const OrderRow*>(up))
            return lifted->liftProgress();
    }
    return -1;
}

void InstrumentsFailoverSection::reorder(NmeaDataKind kind, int from, int to)
{
    detach(_viewModel.reorderMaster(kind, from, to), QStringLiteral("failover reorder"));
}

// Flattens all that the blocks show and that can change into one comparable list: per kind the
// source in use, then an id/name entry for each row in order. Names are part of it so that
// renaming a source also triggers a rebuild.
QStringList InstrumentsFailoverSection::signature() const
{
    QStringList parts;
    for (NmeaDataKind kind : kKinds) {
        const std::optional<QString> active = activeIdFor(_viewModel.activeSources(), kind);
        parts.append(kindName(kind) + QLatin1Char('=') + active.value_or(QString()));
        for (const QString& id : shownOrder(kind))
            parts.append(id + QLatin1Char('/') + nameFor(id));
    }
    return parts;
}

bool InstrumentsFailoverSection::event(QEvent* event)
{
    // The catalogue and the theme are found through the parents: look again once placed or shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        _rebuild->schedule();
    return QWidget::event(event);
}

void InstrumentsFailoverSection::rebuildIfChanged()
{
    // Rebuilding during a drag would delete the row under the pointer. A change skipped for that
    // reason is not lost, as the end of the drag schedules this check again.
    if (_dragging || signature() == _shown)
        return;
    rebuild();
}

void InstrumentsFailoverSection::rebuild()
{
    QLayout* column = layout();
    DeferredRebuild::clear(column);
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return;
    // Recorded only once texts are found. Until then it stays empty, and since a signature has an
    // entry for each kind, the next check after placing or showing the section differs and builds
    // it.
    _shown = signature();
    const QList<QWidget*> rows = buildSettingsGroupedRows({
        {buildBlock(NmeaDataKind::position, texts->settingsInstrumentsMasterPosition())},
        {buildBlock(NmeaDataKind::heading, texts->settingsInstrumentsMasterHeading())},
        {buildBlock(NmeaDataKind::speed, texts->settingsInstrumentsMasterSpeed())},
    });
    for (QWidget* row : rows)
        column->addWidget(row);
}

QWidget* InstrumentsFailoverSection::buildBlock(NmeaDataKind kind, const QString& title)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("Order-") + kindName(kind));
    auto* column = new QVBoxLayout(block);
    const QMarginsF padding = settingsExpandableBodyPadding(this);
    column->setContentsMargins(px(padding.left()), px(padding.top()), px(padding.right()), px(padding.bottom()));
    column->setSpacing(0);
    auto* label = new StyledText(title, AppScale::settingsGroupLabel(this), block);
    column->addWidget(label);

    const QStringList ids = shownOrder(kind);
    const std::optional<QString> active = activeIdFor(_viewModel.activeSources(), kind);
    const auto numberView = [this](int number, bool isActive, QWidget* parent) {
        TextStyle style = AppScale::settingsLabel(this).withWeight(600);
        style.color = QColor::fromRgba(isActive ? AppPalette::kInk : AppPalette::kGrey);
        auto* text = new StyledText(QString::number(number), style, parent);
        text->setWrap(false);
        // A fixed width keeps the names aligned whether the number has one digit or two.
        text->setFixedWidth(px(AppScale::of(this, 24)));
        return text;
    };
    const auto rowOf = [this, &numberView](QWidget* parent, int number, const QString& id, const QString& name,
                                           bool isActive, QWidget* trailing) {
        auto* row = new SettingsIdentityRow(numberView(number, isActive, nullptr), isActive, name, isActive, trailing,
                                            parent);
        row->setProperty("sourceId", id);
        return row;
    };

    // With the device entry alone there is nothing to reorder, so no list is made. The loop stops
    // before the last id: for a, b, device it makes rows 0 and 1, numbered 1 and 2, and the device
    // row below gets number 3.
    if (ids.size() > 1) {
        auto* list = new OrderList([this, kind](int from, int to) { reorder(kind, from, to); },
                                   [this](bool dragging) {
                                       _dragging = dragging;
                                       if (!dragging)
                                           _rebuild->schedule();
                                   },
                                   block);
        for (int i = 0; i + 1 < ids.size(); ++i) {
            auto* holder = new OrderRow(list);
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            auto* grip = new DragGrip(list, i, holder);
            grip->setProperty("row", i);
            holderLayout->addWidget(rowOf(holder, i + 1, ids[i], nameFor(ids[i]), active == ids[i], grip));
            list->addRow(holder);
        }
        column->addWidget(list);
    }
    const int last = static_cast<int>(ids.size());
    // Has the size of a drag handle, so the device row's content lines up with the rows above it.
    auto* spacer = new QWidget;
    spacer->setFixedSize(px(AppScale::of(this, 24)), px(AppScale::of(this, 24)));
    column->addWidget(rowOf(block, last, NavFailoverMatrix::kDeviceLocationId,
                            texts->settingsInstrumentsDeviceLocation(), active == NavFailoverMatrix::kDeviceLocationId,
                            spacer));
    return block;
}
