#pragma once

#include "core/utils/outcome.h"

#include <QByteArray>
#include <QString>

// Reads a whole regular file of at most `maxBytes` bytes, without ever waiting on something that
// is not one: a named pipe with no writer, a device or a directory is refused by name ("… is a
// named pipe, not a regular file") before anything is opened, and the file is opened without
// blocking, then checked again (it may have been replaced meanwhile) before it is read. A file
// larger than `maxBytes` is refused from its size before reading, and again when it grew while
// being read ("… is larger than <n> bytes"); any other failure reads "cannot read <path>: <why>".
Outcome<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);
