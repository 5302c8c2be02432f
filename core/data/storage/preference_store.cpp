#include "core/data/storage/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

PreferenceStore::Transaction::Transaction(PreferenceStore& store) : _store(store)
{
    _open = _store._enter();
}

PreferenceStore::Transaction::~Transaction()
{
    if (_open)
        _store._leave(false);
}

bool PreferenceStore::Transaction::commit()
{
    if (!_open)
        return false;
    _open = false;
    return _store._leave(true);
}

void PreferenceStore::setFailureListener(FailureListener listener)
{
    _failureListener = std::move(listener);
    if (_failureListener && !_failure.isEmpty())
        _failureListener(_failure);
}

void PreferenceStore::reportFailure(const QString& reason)
{
    if (!_failure.isEmpty())
        return;
    _failure = reason.isEmpty() ? QStringLiteral("unknown failure") : reason;
    // Copied: the listener may replace itself.
    if (const FailureListener listener = _failureListener)
        listener(_failure);
}

bool PreferenceStore::_enter()
{
    if (_depth == 0) {
        _failed = false;
        if (!beginBatch())
            return false;
    }
    ++_depth;
    return true;
}

bool PreferenceStore::_leave(bool commit)
{
    if (!commit)
        _failed = true;
    if (--_depth > 0)
        return !_failed;
    if (_failed) {
        rollbackBatch();
        return false;
    }
    if (commitBatch())
        return true;
    rollbackBatch();
    return false;
}

// QSettings keeps INI values as text; the typed getters accept only what the matching setter
// writes, so a corrupted entry reads as missing rather than as a wrong value.
std::optional<QString> SettingsPreferenceStore::stringOf(const QVariant& v)
{
    if (!v.isValid() || v.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> SettingsPreferenceStore::boolOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> SettingsPreferenceStore::intOf(const QVariant& v)
{
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (v.isValid() && ok)
        return n;
    return std::nullopt;
}

std::optional<double> SettingsPreferenceStore::doubleOf(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    if (v.isValid() && ok)
        return d;
    return std::nullopt;
}

std::optional<QStringList> SettingsPreferenceStore::stringListOf(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    return v.toStringList();
}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : _settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
}

SettingsPreferenceStore::~SettingsPreferenceStore() = default;

QString SettingsPreferenceStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.ini");
}

bool SettingsPreferenceStore::damaged() const
{
    // QSettings reads the file on first use only; its status says nothing before.
    _settings->contains(QString());
    return _settings->status() == QSettings::FormatError;
}

QVariant SettingsPreferenceStore::rawValue(const QString& key) const
{
    return _settings->value(key);
}

std::optional<QString> SettingsPreferenceStore::getString(const QString& key) const
{
    return stringOf(_settings->value(key));
}

std::optional<bool> SettingsPreferenceStore::getBool(const QString& key) const
{
    return boolOf(_settings->value(key));
}

std::optional<qint64> SettingsPreferenceStore::getInt(const QString& key) const
{
    return intOf(_settings->value(key));
}

std::optional<double> SettingsPreferenceStore::getDouble(const QString& key) const
{
    return doubleOf(_settings->value(key));
}

std::optional<QStringList> SettingsPreferenceStore::getStringList(const QString& key) const
{
    return stringListOf(_settings->value(key));
}

bool SettingsPreferenceStore::sync()
{
    if (_before)
        return true;
    _settings->sync();
    // QSettings keeps the first error it met for the life of the object: a file it could not
    // parse leaves FormatError behind although every later sync writes the file. Only a failed
    // write is a failure, and a fresh object judges the next write on its own.
    if (_settings->status() != QSettings::AccessError)
        return true;
    const QString path = _settings->fileName();
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return false;
}

bool SettingsPreferenceStore::write(const QString& key, const QVariant& value)
{
    if (_before && !_before->contains(key))
        _before->insert(key, _settings->value(key));
    _settings->setValue(key, value);
    return sync();
}

bool SettingsPreferenceStore::setString(const QString& key, const QString& value)
{
    return write(key, value);
}
bool SettingsPreferenceStore::setBool(const QString& key, bool value)
{
    return write(key, value);
}
bool SettingsPreferenceStore::setInt(const QString& key, qint64 value)
{
    return write(key, QString::number(value));
}
bool SettingsPreferenceStore::setDouble(const QString& key, double value)
{
    return write(key, QString::number(value, 'g', 17));
}
bool SettingsPreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    return write(key, value);
}

bool SettingsPreferenceStore::remove(const QString& key)
{
    if (_before && !_before->contains(key))
        _before->insert(key, _settings->value(key));
    _settings->remove(key);
    return sync();
}

bool SettingsPreferenceStore::contains(const QString& key) const
{
    return _settings->contains(key);
}
QStringList SettingsPreferenceStore::keys() const
{
    return _settings->allKeys();
}

bool SettingsPreferenceStore::beginBatch()
{
    _before.emplace();
    return true;
}

bool SettingsPreferenceStore::commitBatch()
{
    _before.reset();
    return sync();
}

void SettingsPreferenceStore::rollbackBatch()
{
    if (!_before)
        return;
    for (auto it = _before->cbegin(); it != _before->cend(); ++it) {
        if (it.value().isValid())
            _settings->setValue(it.key(), it.value());
        else
            _settings->remove(it.key());
    }
    _before.reset();
    sync();
}
