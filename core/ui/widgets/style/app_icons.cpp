#include "core/ui/widgets/style/app_icons.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

QString AppIcons::familyName()
{
    return QStringLiteral("Material Icons");
}

void AppIcons::paint(QPainter& painter, AppIcon icon, const QRectF& rect, double size, const QColor& color)
{
    if (icon.isNull() || size <= 0)
        return;
    QFont font(familyName());
    font.setPixelSize(qMax(1, qRound(size)));
    font.setHintingPreference(QFont::PreferNoHinting);
    const QString glyph = QString::fromUcs4(&icon.codePoint, 1);
    const QFontMetricsF metrics(font);
    // The glyphs are drawn on an em square: centre the advance horizontally and the em box
    // (ascent above the baseline, descent below) vertically.
    const double advance = metrics.horizontalAdvance(glyph);
    const double boxHeight = metrics.ascent() + metrics.descent();
    const double scale = size / font.pixelSize();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(rect.center());
    painter.scale(scale, scale);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(-advance / 2, -boxHeight / 2 + metrics.ascent()), glyph);
    painter.restore();
}
