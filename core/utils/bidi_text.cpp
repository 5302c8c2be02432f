#include "core/utils/bidi_text.h"

namespace {

constexpr QChar kLeftToRightIsolate(0x2066);
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

QString wrapped(QChar open, QStringView run)
{
    if (run.isEmpty())
        return {};
    QString text;
    text.reserve(run.size() + 2);
    text.append(open);
    text.append(run);
    text.append(kPopDirectionalIsolate);
    return text;
}

} // namespace

namespace BidiText {

QString isolateLtr(QStringView run)
{
    return wrapped(kLeftToRightIsolate, run);
}

QString isolate(QStringView run)
{
    return wrapped(kFirstStrongIsolate, run);
}

QString withoutControls(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // LRE..RLO (U+202A..U+202E), LRI..PDI (U+2066..U+2069), LRM, RLM and ALM.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C)
            continue;
        plain.append(c);
    }
    return plain;
}

bool hasRightToLeftLetters(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Direction direction = QChar::direction(code);
        if (direction == QChar::DirR || direction == QChar::DirAL)
            return true;
    }
    return false;
}

Qt::LayoutDirection paragraphDirection(QStringView text, Qt::LayoutDirection view)
{
    if (view == Qt::RightToLeft && !hasRightToLeftLetters(text))
        return Qt::LeftToRight;
    return view == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace BidiText
