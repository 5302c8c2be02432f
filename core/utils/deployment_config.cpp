#include "core/utils/deployment_config.h"

#include "core/utils/log_categories.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString DeploymentConfig::locate(const QStringList& args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--config") && i + 1 < args.size())
            return args.at(i + 1);
        if (arg.startsWith(QLatin1String("--config=")))
            return arg.mid(9);
    }
    const QString fromEnv = qEnvironmentVariable("KELVARA_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/deployment.ini");
}

DeploymentConfig DeploymentConfig::load(const QStringList& args)
{
    return fromFile(locate(args));
}

DeploymentConfig DeploymentConfig::fromFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        qCWarning(lcConfig).noquote() << "Deployment settings not found, running without them:" << path;
        return {};
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        qCWarning(lcConfig).noquote() << "Deployment settings unreadable, running without them:" << path;
        return {};
    }
    QHash<QString, QString> values;
    for (const QString& key : ini.allKeys()) {
        const QVariant v = ini.value(key);
        // A value with a comma comes back as a list from QSettings; join it again.
        const QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                                  : v.toString();
        values.insert(key, text.trimmed());
    }
    return DeploymentConfig(std::move(values));
}

QStringList DeploymentConfig::upstreamBaseUrls() const
{
    QStringList urls;
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        if ((it.key().startsWith(QLatin1String("tiles/")) || it.key() == DeploymentKey::kMapLibraryBaseUrl)
            && !it.value().isEmpty())
            urls.append(it.value());
    }
    urls.sort();
    return urls;
}
