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

} // namespace

TEST(DeploymentConfig, LocatesTheFileByArgumentThenEnvironment)
{
    qputenv("KELVARA_CONFIG", "/env/deployment.ini");
    EXPECT_EQ(DeploymentConfig::locate({QStringLiteral("kelvara"), QStringLiteral("--config"), QStringLiteral("/a.ini")}),
              QStringLiteral("/a.ini"));
    EXPECT_EQ(DeploymentConfig::locate({QStringLiteral("kelvara"), QStringLiteral("--config=/b.ini")}), QStringLiteral("/b.ini"));
    EXPECT_EQ(DeploymentConfig::locate({QStringLiteral("kelvara"), QStringLiteral("track.gpx")}), QStringLiteral("/env/deployment.ini"));
    qunsetenv("KELVARA_CONFIG");
    EXPECT_TRUE(DeploymentConfig::locate({QStringLiteral("kelvara")}).endsWith(QStringLiteral("/deployment.ini")));
}

TEST(DeploymentConfig, ReadsGroupsAndKeepsCommasInValues)
{
    QTemporaryDir dir;
    const QString path = writeIni(dir,
        "[tiles]\nsstTileBaseUrl = http://127.0.0.1:9000 \nchlTileBaseUrl=http://127.0.0.1:9001\n"
        "[map]\nlibraryBaseUrl=http://127.0.0.1:9002\naccessToken=pk.a,b\n[support]\nemail=help@example.invalid\n");
    const DeploymentConfig config = DeploymentConfig::load({QStringLiteral("kelvara"), QStringLiteral("--config"), path});
    EXPECT_EQ(config.value(DeploymentKey::kSstTileBaseUrl), QStringLiteral("http://127.0.0.1:9000"));
    EXPECT_EQ(config.value(DeploymentKey::kMapAccessToken), QStringLiteral("pk.a,b"));
    EXPECT_EQ(config.value(DeploymentKey::kTeamBackendBaseUrl), QString());
    EXPECT_EQ(config.upstreamBaseUrls(), (QStringList{QStringLiteral("http://127.0.0.1:9000"),
        QStringLiteral("http://127.0.0.1:9001"), QStringLiteral("http://127.0.0.1:9002")}));
}

TEST(DeploymentConfig, MissingFileGivesEmptySettings)
{
    const DeploymentConfig config = DeploymentConfig::fromFile(QStringLiteral("/nonexistent/kelvara/deployment.ini"));
    EXPECT_TRUE(config.keys().isEmpty());
}

TEST(DeploymentConfig, ExampleFileListsEveryKnownKey)
{
    const DeploymentConfig example = DeploymentConfig::fromFile(testSourceDir() + QStringLiteral("/config/deployment.example.ini"));
    for (const QString& key : {DeploymentKey::kSstTileBaseUrl, DeploymentKey::kDissolvedOxygenTileBaseUrl,
                               DeploymentKey::kMapLibraryBaseUrl, DeploymentKey::kIdentityClientId,
                               DeploymentKey::kTeamBackendBaseUrl, DeploymentKey::kTelemetryCollectorUrl,
                               DeploymentKey::kUpdateFeedUrl, DeploymentKey::kSupportEmail})
        EXPECT_TRUE(example.contains(key)) << key.toStdString();
    EXPECT_EQ(example.upstreamBaseUrls().size(), 19);
}
