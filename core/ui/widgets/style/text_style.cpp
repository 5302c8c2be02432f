/*
 * Turns a TextStyle into a QFont and derives line heights and changed copies from it. font()
 * converts the logical size and applies the settings; the overload taking text starts from that
 * font and removes letter spacing if hasJoiningLetters() finds a joining script.
 */
#include "core/ui/widgets/style/text_style.h"

#include "core/ui/widgets/style/app_fonts.h"

#include <QFontMetricsF>

#include <unicode/uchar.h>

#include <algorithm>

namespace {

// Point sizes are given for the 96 dpi logical resolution Qt 6 reports for scaled screens
// and for images, so a size in logical pixels draws at exactly that many pixels.
constexpr double kPointsPerLogicalPixel = 72.0 / 96.0;

} // namespace

const QStringList& TextStyle::sansFamilies()
{
    static const QStringList kFamilies{QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"),
                                       QStringLiteral("Sans Serif")};
    return kFamilies;
}

const QStringList& TextStyle::monoFamilies()
{
    // The bundled Roboto Mono is registered before the first monospaced text is laid out.
    static const QStringList kFamilies = [] {
        AppFonts::load();
        return QStringList{AppFonts::monoFamily(), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")};
    }();
    return kFamilies;
}

QFont TextStyle::font() const
{
    QFont font;
    font.setFamilies(family == Family::mono ? monoFamilies() : sansFamilies());
    if (family == Family::mono)
        font.setStyleHint(QFont::Monospace);
    // Size 16 becomes 12 points. The floor of 0.5 keeps the value positive, as setPointSizeF()
    // requires.
    font.setPointSizeF(std::max(size, 0.5) * kPointsPerLogicalPixel);
    // The clamp keeps the cast within the weights Thin to Black.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    font.setItalic(italic);
    font.setUnderline(underline);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont TextStyle::font(QStringView text) const
{
    QFont plain = font();
    if (letterSpacing != 0 && hasJoiningLetters(text))
        plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return plain;
}

bool TextStyle::hasJoiningLetters(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        // Letters beyond U+FFFF take two UTF-16 units, which must be joined before the lookup; the
        // extra step skips the second. An unpaired surrogate is looked up as it is.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (u_getIntPropertyValue(static_cast<UChar32>(code), UCHAR_JOINING_TYPE)) {
        case U_JT_DUAL_JOINING:
        case U_JT_LEFT_JOINING:
        case U_JT_RIGHT_JOINING:
        case U_JT_JOIN_CAUSING:
            return true;
        // Non-joining and transparent characters do not count, so Latin text with combining
        // accents keeps its spacing.
        default:
            break;
        }
    }
    return false;
}

double TextStyle::lineHeight() const
{
    // Size 20 with height 1.5 gives 30; without a height the font's ascent plus descent is used.
    if (height)
        return size * *height;
    return QFontMetricsF(font()).height();
}

TextStyle TextStyle::withColor(const QColor& newColor) const
{
    // Works on a copy, so the style it is called on stays unchanged.
    TextStyle copy = *this;
    copy.color = newColor;
    return copy;
}

TextStyle TextStyle::withSize(double newSize) const
{
    TextStyle copy = *this;
    copy.size = newSize;
    return copy;
}

TextStyle TextStyle::withWeight(int newWeight) const
{
    TextStyle copy = *this;
    copy.weight = newWeight;
    return copy;
}
