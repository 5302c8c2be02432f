#include "app/map/script_text.h"

#include "core/utils/number_text.h"

#include <cmath>

namespace ScriptText {

namespace {

// "<" and the line separators U+2028 and U+2029 occur only inside the strings of JSON text,
// where their escapes read back as the same characters.
QString escapeJsonText(const std::string& text)
{
    // Runs without a character to escape are copied whole: the sources of the map run to
    // megabytes (thousands of marked points) and are written again on each change.
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '<' && c != '\xE2')
            continue;
        if (c == '<') {
            out.append(text, run, i - run);
            out += "\\u003c";
            run = i + 1;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
        if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out.append(text, run, i - run);
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            run = i + 1;
        }
    }
    out.append(text, run, std::string::npos);
    return QString::fromStdString(out);
}

} // namespace

QString json(const nlohmann::ordered_json& value)
{
    // Invalid UTF-8 cannot come from a QString; replace rather than throw all the same.
    return escapeJsonText(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::optional<QString> jsonText(const std::string& text)
{
    if (!nlohmann::ordered_json::accept(text))
        return std::nullopt;
    return escapeJsonText(text);
}

QString string(const QString& text)
{
    return json(text.toStdString());
}

QString optionalString(const std::optional<QString>& text)
{
    return text ? string(*text) : QStringLiteral("null");
}

QString number(double value)
{
    return std::isfinite(value) ? NumberText::plain(value) : QStringLiteral("null");
}

QString optionalNumber(const std::optional<double>& value)
{
    return value ? number(*value) : QStringLiteral("null");
}

QString integer(long long value)
{
    return QString::number(value);
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString call(const QString& function, const QStringList& args)
{
    return function + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QStringLiteral(");");
}

QString guardedCall(const QString& function, const QStringList& args)
{
    return QStringLiteral("window.") + function + QStringLiteral(" && window.") + call(function, args);
}

} // namespace ScriptText
