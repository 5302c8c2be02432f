/*
 * Lays out and draws a column of badges in segments, and opens a tooltip for a tapped badge. Size,
 * painting and hit testing all derive from segmentGeometry(), stacked from the top by
 * segmentBoxes() and badges(), so they cannot drift apart. badges() returns two entries per
 * segment, top then bottom, and both the press handler and showTooltip() count on that order. The
 * tooltip belongs to the window and deletes itself; the rail only keeps a guarded pointer to it.
 */
#include "core/ui/widgets/pickers/picker_rail.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_decoration.h"
#include "core/ui/widgets/style/info_text_style.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kBadgeAlpha = 115;
// A tooltip opened by a tap stays this long, as the toolkit's do.
constexpr int kTooltipShowMs = 1500;

// The tooltip bubble: white at alpha 210, corners of 5 units, the text in the overlay style
// at 14 units, weight 600; it closes on the next press anywhere or after a while.
class RailTooltip final : public QWidget {
public:
    // A child of the window and not of the rail, so that the bubble can reach past the rail's
    // narrow box. It sizes itself from the text, and the caller only has to place and show it.
    RailTooltip(const QString& text, QWidget* window) : QWidget(window), _text(text)
    {
        setObjectName(QStringLiteral("PickerRailTooltip"));
        // A press on the bubble goes to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        _style = InfoTextStyle::of(window, AppScale::of(window, 14), 600);
        _padding = QMarginsF(AppScale::of(window, 8), AppScale::of(window, 4), AppScale::of(window, 8),
                             AppScale::of(window, 4));
        const QFontMetricsF metrics(_style.font());
        resize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text) + _padding.left() + _padding.right())),
               static_cast<int>(std::ceil(metrics.height() + _padding.top() + _padding.bottom())));
        // A filter on the application sees presses meant for other widgets too, which the bubble
        // itself would not get.
        qApp->installEventFilter(this);
        // With the bubble as context, the timer does nothing if a press has already removed it.
        QTimer::singleShot(kTooltipShowMs, this, [this] { deleteLater(); });
    }
    ~RailTooltip() override { qApp->removeEventFilter(this); }
    QString text() const { return _text; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Deletion is put off because the bubble is still inside its own filter. One press can
        // pass here several times on its way up the parents, and repeated requests do no harm.
        if (event->type() == QEvent::MouseButtonPress)
            deleteLater();
        // The press is only watched, so it still reaches its target.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = AppScale::of(this, 5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::withAlpha(AppPalette::kWhite, 210));
        painter.drawRoundedRect(rect(), radius, radius);
        painter.setFont(_style.font());
        painter.setPen(*_style.color);
        painter.drawText(QRectF(rect()).marginsRemoved(_padding), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    TextStyle _style;
    QMarginsF _padding;
};

} // namespace

// For 3 rows of 40 with spacing 4, width 20 and inset 6, the box is 26 by 128. The badges sit at x
// 6, from y 10 to 30 and from 98 to 118, and the line fills y 30 to 98 at x 14.5, centred on them.
PickerRail::Geometry PickerRail::segmentGeometry(int count, double rowExtent, double spacing, double width,
                                                 double badgeInset)
{
    Geometry g;
    const double height = count * rowExtent + (count - 1) * spacing;
    g.size = QSizeF(width + badgeInset, height);
    const double o = (rowExtent - kBadgeSize) / 2;
    // Against the right side of the segment's box.
    const double left = g.size.width() - kBadgeSize;
    g.topBadge = QRectF(left, o, kBadgeSize, kBadgeSize);
    g.bottomBadge = QRectF(left, height - o - kBadgeSize, kBadgeSize, kBadgeSize);
    const double lineTop = o + kBadgeSize;
    const double lineBottom = height - o - kBadgeSize;
    // One row puts both badges in the same place, and two rows of 20 without spacing make them
    // touch; neither leaves room for a line.
    if (count > 1 && lineBottom > lineTop) {
        const double right = (width - kLineWidth) / 2;
        g.line = QRectF(g.size.width() - right - kLineWidth, lineTop, kLineWidth, lineBottom - lineTop);
    }
    return g;
}

PickerRail::PickerRail(QList<RailSegment> segments, double rowExtent, double spacing, double width, double badgeInset,
                       QWidget* parent)
    : QWidget(parent)
    , _segments(std::move(segments))
    , _rowExtent(rowExtent)
    , _spacing(spacing)
    , _width(width)
    , _badgeInset(badgeInset)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Needs the members set above. The segments have no setter, so the size is fixed once.
    const QSize hint = sizeHint();
    setFixedSize(hint);
}

QList<std::pair<QRectF, std::optional<QRectF>>> PickerRail::segmentBoxes() const
{
    QList<std::pair<QRectF, std::optional<QRectF>>> boxes;
    double top = 0;
    for (const RailSegment& segment : _segments) {
        const Geometry g = segmentGeometry(segment.count, _rowExtent, _spacing, _width, _badgeInset);
        boxes.append({QRectF(QPointF(0, top), g.size),
                      g.line ? std::optional<QRectF>(g.line->translated(0, top)) : std::nullopt});
        // Segments are as far apart as rows, which keeps them in step with an evenly spaced list:
        // after 3 rows of 40 with spacing 4, the next segment starts at 132, where the fourth row
        // does.
        top += g.size.height() + _spacing;
    }
    return boxes;
}

QList<PickerRail::Badge> PickerRail::badges() const
{
    QList<Badge> result;
    double top = 0;
    const double grow = AppScale::of(this, 2);
    for (const RailSegment& segment : _segments) {
        const Geometry g = segmentGeometry(segment.count, _rowExtent, _spacing, _width, _badgeInset);
        // Top before bottom: this order gives segment s the indices 2s and 2s + 1.
        for (const bool first : {true, false}) {
            const QRectF circle = (first ? g.topBadge : g.bottomBadge).translated(0, top);
            result.append({circle, circle.adjusted(-_badgeInset, -grow, 0, grow),
                           first ? segment.topIcon : segment.bottomIcon,
                           first ? segment.topTooltip : segment.bottomTooltip});
        }
        top += g.size.height() + _spacing;
    }
    return result;
}

QSize PickerRail::sizeHint() const
{
    if (_segments.isEmpty())
        return {static_cast<int>(std::ceil(_width)), 0};
    double height = 0;
    // Each box overwrites the last, so the height ends at the bottom of the final segment, without
    // the spacing after it.
    for (const auto& [box, line] : segmentBoxes())
        height = box.bottom();
    return {static_cast<int>(std::ceil(_width + _badgeInset)), static_cast<int>(std::ceil(height))};
}

void PickerRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor white = AppPalette::withAlpha(AppPalette::kWhite, kBadgeAlpha);
    for (const auto& [box, line] : segmentBoxes()) {
        // The line stops at the edges of the badges, so the translucent whites do not add up where
        // they meet.
        if (line)
            painter.fillRect(*line, white);
    }
    for (const Badge& badge : badges()) {
        painter.setBrush(white);
        painter.drawEllipse(badge.circle);
        AppIcons::paint(painter, badge.icon, badge.circle, 13, Qt::black);
    }
}

std::optional<QString> PickerRail::openTooltip() const
{
    // RailTooltip has no Q_OBJECT, so qobject_cast cannot check for it. The static cast holds
    // because showTooltip() is the one place that sets _tooltip, and it must stay so.
    if (auto* tip = qobject_cast<QWidget*>(_tooltip.data()); tip && tip->isVisible())
        return static_cast<RailTooltip*>(tip)->text();
    return std::nullopt;
}

void PickerRail::showTooltip(int segment, bool top)
{
    const QList<Badge> all = badges();
    // The bottom badge of segment 1 is entry 3. A bad index or an empty text returns before the
    // open tooltip is touched.
    const int index = segment * 2 + (top ? 0 : 1);
    if (index < 0 || index >= all.size() || all[index].tooltip.isEmpty())
        return;
    // The guarded pointer is null once a bubble has deleted itself, so this only reaches one that
    // still exists.
    if (_tooltip)
        _tooltip->deleteLater();
    auto* tip = new RailTooltip(all[index].tooltip, window());
    const QPointF anchor = mapTo(window(), all[index].circle.center().toPoint());
    const double gap = AppScale::of(this, 4);
    // Centred over the badge and clear of its top edge: with the centre at y 100, a gap of 4 and a
    // bubble 24 high, the top is at 62.
    QPoint pos(static_cast<int>(anchor.x() - tip->width() / 2.0),
               static_cast<int>(anchor.y() - kBadgeSize / 2 - gap - tip->height()));
    // The inner max keeps the upper limit from going below 0, which clamp() does not allow. A
    // bubble wider than the window starts at its left edge.
    pos.setX(std::clamp(pos.x(), 0, std::max(0, window()->width() - tip->width())));
    pos.setY(std::max(0, pos.y()));
    tip->move(pos);
    tip->show();
    tip->raise();
    _tooltip = tip;
}

void PickerRail::mousePressEvent(QMouseEvent* event)
{
    const QList<Badge> all = badges();
    for (int i = 0; i < all.size(); ++i) {
        // A badge without a tooltip is passed over, so its press ends as ignored and goes on to
        // the parent.
        if (all[i].tapArea.contains(event->position()) && !all[i].tooltip.isEmpty()) {
            event->accept();
            // Opened after the press has been seen by the open tooltips (which close on it).
            const int segment = i / 2;
            const bool top = i % 2 == 0;
            // With the rail as context, the call is dropped if the rail is destroyed first. It
            // carries the position and not the badge, which showTooltip() looks up again.
            QTimer::singleShot(0, this, [this, segment, top] { showTooltip(segment, top); });
            return;
        }
    }
    event->ignore();
}
