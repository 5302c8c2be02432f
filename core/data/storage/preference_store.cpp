#include "core/data/storage/preference_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// QSettings keeps INI values as text; the typed getters accept only what the matching
// setter writes, so a corrupted entry reads as missing rather than as a wrong value.
std::optional<bool> toBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString();
    if (s == QLatin1String("true"))
        return true;
    if (s == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> toInt(const QVariant& v)
{
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (ok)
        return n;
    return std::nullopt;
}

std::optional<double> toDouble(const QVariant& v)
{
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    if (ok)
        return d;
    return std::nullopt;
}

} // namespace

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

std::optional<QString> SettingsPreferenceStore::getString(const QString& key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> SettingsPreferenceStore::getBool(const QString& key) const
{
    const QVariant v = _settings->value(key);
    return v.isValid() ? toBool(v) : std::nullopt;
}

std::optional<qint64> SettingsPreferenceStore::getInt(const QString& key) const
{
    const QVariant v = _settings->value(key);
    return v.isValid() ? toInt(v) : std::nullopt;
}

std::optional<double> SettingsPreferenceStore::getDouble(const QString& key) const
{
    const QVariant v = _settings->value(key);
    return v.isValid() ? toDouble(v) : std::nullopt;
}

std::optional<QStringList> SettingsPreferenceStore::getStringList(const QString& key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toStringList();
}

bool SettingsPreferenceStore::write(const QString& key, const QVariant& value)
{
    _settings->setValue(key, value);
    _settings->sync();
    return _settings->status() == QSettings::NoError;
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
    _settings->remove(key);
    _settings->sync();
    return _settings->status() == QSettings::NoError;
}

bool SettingsPreferenceStore::contains(const QString& key) const
{
    return _settings->contains(key);
}
QStringList SettingsPreferenceStore::keys() const
{
    return _settings->allKeys();
}
