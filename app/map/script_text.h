#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <optional>

// Script text for calls into the map page. Every value goes through the JSON encoder, so no
// title, vessel name, id or URL can end a string literal or the script: quotes, backslashes
// and control characters are escaped, "<" is written as \u003c (no "</script>" can appear) and
// the line separators U+2028 and U+2029 as \u2028 and \u2029. A number that is not finite is
// written as null.
namespace ScriptText {

QString json(const nlohmann::ordered_json& value);
// JSON text written elsewhere, with the same escapes; nothing when it is not one JSON value, so
// no text can carry anything but data into a script.
std::optional<QString> jsonText(const std::string& text);
QString string(const QString& text);
// A string, or null.
QString optionalString(const std::optional<QString>& text);
// Shortest decimal form that reads back as the same double; null when not finite.
QString number(double value);
QString optionalNumber(const std::optional<double>& value);
QString integer(long long value);
QString boolean(bool value);

// "name(arg1, arg2);"
QString call(const QString& function, const QStringList& args);
// "window.name && window.name(arg1, arg2);": a call that does nothing on a page without it.
QString guardedCall(const QString& function, const QStringList& args);

} // namespace ScriptText
