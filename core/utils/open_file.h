#pragma once

#include <QString>

#include <memory>

// A file opened read-only, with its size as it was when opened, closed when the last owner lets
// go. Handing the open file around (instead of its path) keeps what was found in one place
// usable in another even when the path is replaced or removed meanwhile, and spares opening it
// twice.
class OpenFile {
public:
    // Nothing when the file cannot be opened (gone, not readable, or no descriptor left).
    static std::shared_ptr<const OpenFile> open(const QString& path);

    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int descriptor() const { return _fd; }
    qint64 size() const { return _size; }

private:
    OpenFile(int fd, qint64 size) : _fd(fd), _size(size) {}

    int _fd;
    qint64 _size;
};
