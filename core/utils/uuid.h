#pragma once

#include <QString>

namespace Uuid {
// A random (version 4) UUID in lower-case text, from the system's secure random source.
QString v4();
} // namespace Uuid
