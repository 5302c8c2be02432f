#include "core/utils/deployment_config.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writeIni(QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("deployment.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

struct LoggedMessage {
    QtMsgType type;
    QString category;
    QString text;
};

QList<LoggedMessage> gLogged;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    gLogged.append({type, QString::fromUtf8(context.category), text});
}

} // namespace

TEST(DeploymentConfig, LocatesTheFileByArgumentThenEnvironment)
{
    qputenv("KELVARA_CONFIG", "/env/deployment.ini");
    EXPECT_EQ(DeploymentConfig::locate(
                  {QStringLiteral("kelvara"), QStringLiteral("--config"), QStringLiteral("/a.ini")}),
              QStringLiteral("/a.ini"));
    EXPECT_EQ(DeploymentConfig::locate({QStringLiteral("kelvara"), QStringLiteral("--config=/b.ini")}),
              QStringLiteral("/b.ini"));
    EXPECT_EQ(DeploymentConfig::locate({QStringLiteral("kelvara"), QStringLiteral("track.gpx")}),
              QStringLiteral("/env/deployment.ini"));
    qunsetenv("KELVARA_CONFIG");
    EXPECT_TRUE(DeploymentConfig::locate({QStringLiteral("kelvara")}).endsWith(QStringLiteral("/deployment.ini")));
}

TEST(DeploymentConfig, ReadsGroupsAndKeepsCommasInValues)
{
    QTemporaryDir dir;
    const QString path = writeIni(
        dir,
        "[tiles]\nsstTileBaseUrl = http://127.0.0.1:9000 \nchlTileBaseUrl=http://127.0.0.1:9001\n"
        "[map]\nlibraryBaseUrl=http://127.0.0.1:9002\naccessToken=pk.a,b\n[support]\nemail=help@example.invalid\n");
    const DeploymentConfig config = DeploymentConfig::load(
        {QStringLiteral("kelvara"), QStringLiteral("--config"), path});
    EXPECT_EQ(config.value(DeploymentKey::kSstTileBaseUrl), QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_EQ(config.value(DeploymentKey::kMapAccessToken), QStringLiteral("pk.a,b"));
    EXPECT_EQ(config.value(DeploymentKey::kTeamBackendBaseUrl), QString());
    EXPECT_EQ(config.upstreamBaseUrls(),
              (QStringList{QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("http://127.0.0.1:9001"),
                           QStringLiteral("http://127.0.0.1:9002")}));
}

TEST(DeploymentConfig, MissingFileGivesEmptySettingsAndAWarning)
{
    gLogged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    const DeploymentConfig config = DeploymentConfig::fromFile(QStringLiteral("/nonexistent/kelvara/deployment.ini"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(config.keys().isEmpty());
    ASSERT_EQ(gLogged.size(), 1);
    EXPECT_EQ(gLogged[0].type, QtWarningMsg);
    EXPECT_EQ(gLogged[0].category, u"kelvara.config");
    EXPECT_EQ(gLogged[0].text,
              u"Deployment settings not found, running without them: /nonexistent/kelvara/deployment.ini");
}

TEST(DeploymentConfig, ExampleFileListsEveryKnownKey)
{
    const DeploymentConfig example = DeploymentConfig::fromFile(testSourceDir()
                                                                + QStringLiteral("/config/deployment.example.ini"));
    for (const QString& key :
         {DeploymentKey::kSstTileBaseUrl, DeploymentKey::kDissolvedOxygenTileBaseUrl, DeploymentKey::kMapLibraryBaseUrl,
          DeploymentKey::kIdentityClientId, DeploymentKey::kTeamBackendBaseUrl, DeploymentKey::kTelemetryCollectorUrl,
          DeploymentKey::kUpdateFeedUrl, DeploymentKey::kSupportEmail})
        EXPECT_TRUE(example.contains(key)) << key.toStdString();
    EXPECT_EQ(example.upstreamBaseUrls().size(), 19);
}
