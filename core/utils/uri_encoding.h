#pragma once

#include <QString>

namespace UriEncoding {

// Percent-encodes every UTF-8 byte of `text` except ASCII letters, digits and
// - _ . ! ~ * ' ( ), with upper-case hex digits (the URI component rule of browsers).
QString encodeComponent(const QString& text);

// Reverses encodeComponent (and any %XX escapes). Nothing is decoded from a malformed
// escape; it stays as it is. "+" is not a space here.
QString decodeComponent(const QString& text);

} // namespace UriEncoding
