#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The key-value store behind every persistent setting. Reads answer nothing for a missing
// key or an entry of another type; writes answer false when the store could not keep the
// value (the caller decides whether the user hears of it).
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual bool setString(const QString& key, const QString& value) = 0;
    virtual bool setBool(const QString& key, bool value) = 0;
    virtual bool setInt(const QString& key, qint64 value) = 0;
    virtual bool setDouble(const QString& key, double value) = 0;
    virtual bool setStringList(const QString& key, const QStringList& value) = 0;

    virtual bool remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual QStringList keys() const = 0;
};

// QSettings INI file; by default "preferences.ini" in the per-user config folder.
class SettingsPreferenceStore final : public PreferenceStore {
public:
    explicit SettingsPreferenceStore(const QString& iniPath = defaultPath());
    ~SettingsPreferenceStore() override;

    static QString defaultPath();

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<qint64> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;

    bool setString(const QString& key, const QString& value) override;
    bool setBool(const QString& key, bool value) override;
    bool setInt(const QString& key, qint64 value) override;
    bool setDouble(const QString& key, double value) override;
    bool setStringList(const QString& key, const QStringList& value) override;

    bool remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys() const override;

private:
    bool write(const QString& key, const QVariant& value);

    std::unique_ptr<QSettings> _settings;
};
