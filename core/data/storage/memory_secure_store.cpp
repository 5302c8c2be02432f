#include "core/data/storage/memory_secure_store.h"

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    _accesses << QStringLiteral("read ") + key;
    if (_failing || !_values.contains(key))
        co_return std::nullopt;
    co_return _values.value(key);
}

QCoro::Task<bool> MemorySecureStore::write(QString key, QString value)
{
    _accesses << QStringLiteral("write ") + key;
    if (_failing)
        co_return false;
    _values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecureStore::remove(QString key)
{
    _accesses << QStringLiteral("remove ") + key;
    if (_failing)
        co_return false;
    _values.remove(key);
    co_return true;
}
