#pragma once

#include "core/ui/widgets/style/text_style.h"

#include <QImage>
#include <QWidget>

// A run of text drawn in a TextStyle: wraps at its width unless told not to, may stop after
// a number of lines and cut the last with an ellipsis, keeps the style's line height and
// letter spacing, and paints the style's shadows (cut at the view's edges). The text lies inside
// the contents margins; a line grows where glyphs of a fallback font reach beyond the style's font.
class StyledText : public QWidget {
    Q_OBJECT
public:
    explicit StyledText(QWidget* parent = nullptr);
    StyledText(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    const TextStyle& style() const { return _style; }
    void setStyle(const TextStyle& style);
    // The colour used when the style has none (the surroundings' text colour); ink by default.
    void setFallbackColor(const QColor& color);
    QColor effectiveColor() const { return _style.colorOr(_fallbackColor); }
    // 0: as many lines as the text needs.
    void setMaxLines(int maxLines);
    int maxLines() const { return _maxLines; }
    // Cuts the last shown line with "…" when the text does not fit.
    void setEllipsis(bool ellipsis);
    // Horizontal alignment of each line and vertical alignment of the block.
    void setAlignment(Qt::Alignment alignment);
    // false: one line at its natural width (no wrapping; a longer text is cut or elided).
    void setWrap(bool wrap);

    // The base direction each line is laid out in: the language's, or left to right for a text
    // with no right-to-left letter (BidiText::paragraphDirection). Lines are aligned by this
    // view's direction, so a left-aligned value still sits at the reader's start.
    Qt::LayoutDirection paragraphDirection() const;
    // Whether the shown text was cut (an ellipsis or lines left out).
    bool isTruncated() const;
    // The text as drawn on each shown line (the ellipsis included), for checks.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Line {
        QString text;
        double width = 0;
        double top = 0;
        double ascent = 0;
        double height = 0;
    };
    struct Block {
        QList<Line> lines;
        double width = 0;
        double height = 0;
        bool truncated = false;
    };
    Block layOut(double width) const;
    void changed();

    QString _text;
    TextStyle _style;
    QColor _fallbackColor;
    int _maxLines = 0;
    bool _ellipsis = false;
    bool _wrap = true;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    mutable QImage _shadowCache;
    mutable QString _shadowKey;
};
