#include "core/data/storage/memory_preference_store.h"

template <typename T>
static std::optional<T> typed(const QHash<QString, QVariant>& values, const QString& key)
{
    const auto it = values.constFind(key);
    if (it == values.constEnd() || it->metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return it->value<T>();
}

std::optional<QString> MemoryPreferenceStore::getString(const QString& key) const
{
    return typed<QString>(_values, key);
}
std::optional<bool> MemoryPreferenceStore::getBool(const QString& key) const
{
    return typed<bool>(_values, key);
}
std::optional<qint64> MemoryPreferenceStore::getInt(const QString& key) const
{
    return typed<qint64>(_values, key);
}
std::optional<double> MemoryPreferenceStore::getDouble(const QString& key) const
{
    return typed<double>(_values, key);
}
std::optional<QStringList> MemoryPreferenceStore::getStringList(const QString& key) const
{
    return typed<QStringList>(_values, key);
}

bool MemoryPreferenceStore::write(const QString& key, const QVariant& value)
{
    if (_failWrites) {
        reportFailure(kFailText);
        return false;
    }
    ++_writeCount;
    _values.insert(key, value);
    return true;
}

bool MemoryPreferenceStore::setString(const QString& key, const QString& value)
{
    return write(key, value);
}
bool MemoryPreferenceStore::setBool(const QString& key, bool value)
{
    return write(key, value);
}
bool MemoryPreferenceStore::setInt(const QString& key, qint64 value)
{
    return write(key, QVariant::fromValue(value));
}
bool MemoryPreferenceStore::setDouble(const QString& key, double value)
{
    return write(key, value);
}
bool MemoryPreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    return write(key, value);
}

bool MemoryPreferenceStore::remove(const QString& key)
{
    if (_failWrites) {
        reportFailure(kFailText);
        return false;
    }
    _values.remove(key);
    return true;
}

bool MemoryPreferenceStore::contains(const QString& key) const
{
    return _values.contains(key);
}
QStringList MemoryPreferenceStore::keys() const
{
    return _values.keys();
}

bool MemoryPreferenceStore::beginBatch()
{
    _before = _values;
    return true;
}

bool MemoryPreferenceStore::commitBatch()
{
    _before.reset();
    if (_failWrites)
        reportFailure(kFailText);
    return !_failWrites;
}

void MemoryPreferenceStore::rollbackBatch()
{
    if (_before)
        _values = std::move(*_before);
    _before.reset();
}
