#include "core/ui/widgets/style/app_icons.h"

#include "core/ui/widgets/style/app_fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

namespace {

AppFonts::IconFace faceOf(AppIcon::Style style)
{
    switch (style) {
    case AppIcon::Style::outlined:
        return AppFonts::IconFace::outlined;
    case AppIcon::Style::round:
        return AppFonts::IconFace::round;
    case AppIcon::Style::filled:
        break;
    }
    return AppFonts::IconFace::filled;
}

// The glyph of `codePoint` in the bundled face, with the face's metrics; false when the face is
// not bundled or lacks the glyph.
bool bundledGlyph(const QRawFont& face, char32_t codePoint, quint32& glyph, double& advance)
{
    if (!face.isValid())
        return false;
    const QList<quint32> glyphs = face.glyphIndexesForString(QString::fromUcs4(&codePoint, 1));
    if (glyphs.size() != 1 || glyphs.front() == 0)
        return false;
    glyph = glyphs.front();
    advance = face.advancesForGlyphIndexes(glyphs).front().x();
    return true;
}

} // namespace

QString AppIcons::familyName()
{
    return QStringLiteral("Material Icons");
}

bool AppIcons::mirrored(AppIcon icon, Qt::LayoutDirection direction)
{
    return icon.matchTextDirection && direction == Qt::RightToLeft;
}

void AppIcons::paint(QPainter& painter, AppIcon icon, const QRectF& rect, double size, const QColor& color)
{
    if (icon.isNull() || size <= 0)
        return;
    const int pixelSize = qMax(1, qRound(size));
    const double scale = size / pixelSize;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(rect.center());
    painter.scale(scale, scale);
    // A painter on a view starts in the application's direction, not the view's: ask the view.
    const auto* view = dynamic_cast<const QWidget*>(painter.device());
    if (mirrored(icon, view ? view->layoutDirection() : QGuiApplication::layoutDirection()))
        painter.scale(-1, 1);
    painter.setPen(color);
    // The glyphs are drawn on an em square: centre the advance horizontally and the em box
    // (ascent above the baseline, descent below) vertically.
    const QRawFont face = AppFonts::iconFace(faceOf(icon.style), pixelSize);
    quint32 glyph = 0;
    double advance = 0;
    if (bundledGlyph(face, icon.codePoint, glyph, advance)) {
        QGlyphRun run;
        run.setRawFont(face);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        const double boxHeight = face.ascent() + face.descent();
        painter.drawGlyphRun(QPointF(-advance / 2, -boxHeight / 2 + face.ascent()), run);
    } else {
        // The system's filled face, when the bundled ones are missing.
        QFont font(familyName());
        font.setPixelSize(pixelSize);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QString text = QString::fromUcs4(&icon.codePoint, 1);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.drawText(QPointF(-metrics.horizontalAdvance(text) / 2,
                                 -(metrics.ascent() + metrics.descent()) / 2 + metrics.ascent()),
                         text);
    }
    painter.restore();
}
