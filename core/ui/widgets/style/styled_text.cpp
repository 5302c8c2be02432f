/*
 * Lays out and paints styled text in one widget. The size hints, the truncation queries and
 * painting all go through layOut(), which turns a width into positioned lines, so they agree on
 * where lines break and how tall they are. Nothing of the layout is stored: each call computes it
 * again from the current text, style and limits. Only the blurred shadow image is cached, and
 * changed() drops it when the text or the style is replaced.
 */
#include "core/ui/widgets/style/styled_text.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/utils/bidi_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace {

const QString kEllipsis = QStringLiteral("…");

} // namespace

StyledText::StyledText(QWidget* parent) : QWidget(parent), _fallbackColor(QColor::fromRgba(AppPalette::kInk))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

StyledText::StyledText(const QString& text, const TextStyle& style, QWidget* parent) : StyledText(parent)
{
    _text = text;
    _style = style;
    changed();
}

void StyledText::setText(const QString& text)
{
    // Setting the same text again costs no new layout and keeps the cached shadow.
    if (text == _text)
        return;
    _text = text;
    changed();
}

void StyledText::setStyle(const TextStyle& style)
{
    _style = style;
    changed();
}

void StyledText::setFallbackColor(const QColor& color)
{
    _fallbackColor = color;
    _shadowKey.clear();
    update();
}

void StyledText::setMaxLines(int maxLines)
{
    // A negative count becomes 0, which layOut() reads as no limit.
    _maxLines = std::max(0, maxLines);
    changed();
}

void StyledText::setEllipsis(bool ellipsis)
{
    _ellipsis = ellipsis;
    changed();
}

void StyledText::setAlignment(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

void StyledText::setWrap(bool wrap)
{
    _wrap = wrap;
    // sizePolicy() returns a copy, so the flag takes effect only once the policy is set back.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    changed();
}

void StyledText::changed()
{
    // Clearing the key makes the next paint rebuild the shadow; updateGeometry() tells the parent
    // layout that the hints may differ.
    _shadowKey.clear();
    updateGeometry();
    update();
}

void StyledText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

// Breaks the text into lines for the given width and measures each one. A width of 0 means
// unbounded: lines end only at line breaks in the text and nothing is elided, though the line
// limit still holds.
StyledText::Block StyledText::layOut(double width) const
{
    Block block;
    const QFont font = _style.font(_text);
    const QFontMetricsF metrics(font);
    const double natural = metrics.ascent() + metrics.descent();
    const double lineHeight = _style.height ? _style.size * *_style.height : natural;
    // The difference between the set and the natural line height is split evenly above and below
    // the glyphs. Size 20 at height 1.5 gives 30; with a natural height of 24 and an ascent of 19,
    // the baseline lies at 3 + 19 = 22.
    const double ascentInLine = (lineHeight - natural) / 2 + metrics.ascent();
    const int limit = _maxLines > 0 ? _maxLines : std::numeric_limits<int>::max();
    const bool wrap = _wrap && width > 0;

    // A line break in the text starts a new line (QTextLayout breaks only at line separators).
    QString text = _text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(paragraphDirection());
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> laidOut;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (wrap)
            line.setLineWidth(width);
        laidOut.append(line);
    }
    layout.endLayout();
    // A line is laid out once the next one starts, so its widths are read at the end.
    QList<std::pair<int, int>> ranges;
    QList<double> naturalWidths;
    for (const QTextLine& line : laidOut) {
        ranges.append({line.textStart(), line.textLength()});
        naturalWidths.append(line.naturalTextWidth());
    }

    const int shown = std::min<int>(static_cast<int>(ranges.size()), limit);
    double bottom = 0;
    for (int i = 0; i < shown; ++i) {
        Line line;
        const bool last = i == shown - 1;
        // The last shown line takes all the remaining text, not just its own range, so that
        // elision can fill the width with part of a word that had wrapped to the next line. Text
        // after the next line break is removed below.
        QString piece = text.mid(ranges[i].first, last ? -1 : ranges[i].second);
        const bool more = last && (shown < ranges.size());
        if (!last)
            piece = piece.trimmed();
        if (last && piece.contains(QChar::LineSeparator))
            piece = piece.left(piece.indexOf(QChar::LineSeparator));
        const double fullWidth = metrics.horizontalAdvance(piece);
        const bool elide = (more || (width > 0 && fullWidth > width + 0.01)) && _ellipsis && width > 0;
        if (elide) {
            // When lines are left out, the added ellipsis marks the cut even if this line fits by
            // itself: "one\ntwo" limited to one line shows "one…" where the width allows. If the
            // ellipsis does not fit either, elidedText() shortens the text before it.
            QString cut = metrics.elidedText(piece.trimmed() + (more ? kEllipsis : QString()), Qt::ElideRight, width);
            if (cut != piece)
                block.truncated = true;
            piece = cut;
        } else if (more) {
            // With no ellipsis the text is left whole and only flagged as cut.
            block.truncated = true;
        } else if (width > 0 && fullWidth > width + 0.01) {
            block.truncated = true;
        }
        // The layout's own width of an uncut line can pass the advance (a glyph reaching past its
        // end); a view given its natural width must not wrap it.
        line.width = elide ? metrics.horizontalAdvance(piece) : std::max(fullWidth, naturalWidths[i]);
        line.text = piece;
        // Glyphs of a fallback font (Arabic, CJK, Thai under a Latin family) may reach higher or
        // lower than the style's font: the line grows by what they add, so nothing is cut.
        const QRectF ink = metrics.boundingRect(piece);
        const double above = std::max(0.0, -ink.top() - metrics.ascent());
        const double below = std::max(0.0, ink.bottom() - metrics.descent());
        line.top = bottom;
        // Extra ink above moves the baseline down, while extra ink below only adds height. Ink
        // reaching 18 above the baseline with an ascent of 15 adds 3 to both the ascent and the
        // line height.
        line.ascent = ascentInLine + above;
        line.height = lineHeight + above + below;
        bottom += line.height;
        block.width = std::max(block.width, line.width);
        block.lines.append(line);
    }
    // Should the layout yield no line, an empty one still gives the block the height of a line.
    if (ranges.isEmpty()) {
        block.lines.append(Line{QString(), 0, 0, ascentInLine, lineHeight});
        bottom = lineHeight;
    }
    block.height = bottom;
    return block;
}

Qt::LayoutDirection StyledText::paragraphDirection() const
{
    // The language's direction (the application's), not this view's: a view laid out left to
    // right on purpose (a picker's row) still reads an Arabic label from the right.
    return BidiText::paragraphDirection(_text, QGuiApplication::layoutDirection());
}

bool StyledText::isTruncated() const
{
    // Lays the text out at the present contents width, so the answer can change whenever the view
    // is resized.
    return layOut(contentsRect().width()).truncated;
}

QStringList StyledText::shownLines() const
{
    QStringList lines;
    for (const Line& line : layOut(contentsRect().width()).lines)
        lines.append(line.text);
    return lines;
}

QSize StyledText::sizeHint() const
{
    const Block natural = layOut(0);
    const QMargins m = contentsMargins();
    // Rounding up matters: a natural width of 80.3 cut to 80 would make the text wrap or be elided
    // at its own hint.
    return {static_cast<int>(std::ceil(natural.width)) + m.left() + m.right(),
            static_cast<int>(std::ceil(natural.height)) + m.top() + m.bottom()};
}

QSize StyledText::minimumSizeHint() const
{
    // Text that can wrap or be elided may shrink to its margins in width. The height stays that of
    // the unwrapped lines.
    if (_ellipsis || _wrap) {
        const QMargins m = contentsMargins();
        return {m.left() + m.right(), static_cast<int>(std::ceil(layOut(0).height)) + m.top() + m.bottom()};
    }
    return sizeHint();
}

int StyledText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Margins come off before the layout and go back on after it: width 120 with 10 on either side
    // lays the text out at 100.
    return static_cast<int>(std::ceil(layOut(std::max(0, width - m.left() - m.right())).height)) + m.top() + m.bottom();
}

void StyledText::paintEvent(QPaintEvent*)
{
    // The text lies in the contents rectangle; the margins stay empty.
    const QRect area = contentsRect();
    const Block block = layOut(area.width());
    double top = area.top();
    // A block taller than the area gets a negative shift and overflows equally at both ends:
    // height 30 in an area of 20 starts 5 above it.
    if (_alignment & Qt::AlignVCenter)
        top += (area.height() - block.height) / 2;
    else if (_alignment & Qt::AlignBottom)
        top += area.height() - block.height;
    auto lineX = [&](const Line& line) {
        // Left and right are swapped in a right-to-left view, unless the alignment is marked
        // absolute.
        Qt::Alignment h = QStyle::visualAlignment(layoutDirection(), _alignment & Qt::AlignHorizontal_Mask);
        if (h & Qt::AlignHCenter)
            return area.left() + (area.width() - line.width) / 2;
        if (h & Qt::AlignRight)
            return area.left() + area.width() - line.width;
        // The cast matches the other branches, which return double; the lambda's deduced return
        // type must be the same in each.
        return double(area.left());
    };

    auto drawLines = [&](QPainter& p, const QColor& color, QPointF shift) {
        p.setLayoutDirection(paragraphDirection());
        // The font is chosen from the whole text, as in layOut(). Choosing it per line could bring
        // letter spacing back on a line without joining letters and make it wider than measured.
        p.setFont(_style.font(_text));
        p.setPen(color);
        for (const Line& line : block.lines)
            p.drawText(QPointF(lineX(line), top + line.top + line.ascent) + shift, line.text);
        if (_style.underline && _style.decorationColor) {
            // The font draws the underline in the text colour; a separate decoration colour
            // is drawn over it.
            const QFontMetricsF metrics(_style.font(_text));
            p.setPen(QPen(*_style.decorationColor, std::max(1.0, metrics.lineWidth())));
            for (const Line& line : block.lines) {
                const double y = top + line.top + line.ascent + metrics.underlinePos();
                p.drawLine(QPointF(lineX(line), y) + shift, QPointF(lineX(line) + line.width, y) + shift);
            }
        }
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const BoxShadow& shadow : _style.shadows) {
        // Shadow: the glyphs drawn into an alpha image, blurred and tinted.
        const double dpr = devicePixelRatioF();
        // Colour and offset stay out of the key because they are applied after the cached step;
        // shadows that differ only in those share one blurred image.
        const QString key = QStringLiteral("%1|%2x%3|%4").arg(_text).arg(width()).arg(height()).arg(shadow.sigma());
        if (_shadowKey != key) {
            QImage image(QSize(width(), height()) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHint(QPainter::TextAntialiasing);
                drawLines(p, Qt::black, {});
            }
            // The image is in device pixels, so the blur scales with it: sigma 5 at a ratio of 2
            // becomes 10.
            BoxShadow::blurAndTint(image, shadow.sigma() * dpr, Qt::black);
            _shadowCache = image;
            _shadowKey = key;
        }
        QImage tinted(_shadowCache.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.setDevicePixelRatio(dpr);
        tinted.fill(shadow.color);
        {
            QPainter p(&tinted);
            // Keeps the flat shadow colour only where the blurred glyphs are, multiplying the
            // alphas: 128 under a mask of 128 leaves about 64. The cached mask itself is not
            // altered.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, _shadowCache);
        }
        painter.drawImage(shadow.offset, tinted);
    }
    // Drawn last so that the text lies over its shadows.
    drawLines(painter, effectiveColor(), {});
}
