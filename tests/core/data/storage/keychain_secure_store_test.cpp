// The secure store through the real Secret Service: a private GNOME Keyring on a private D-Bus
// session (tests/support/with_private_keyring.sh runs this executable).
#include "core/data/storage/keychain_secure_store.h"

#include "tests/support/task_results.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// What the Secret Service itself holds for the entry, read with libsecret's own tool.
QString lookUpWithSecretTool(const QString& service, const QString& key)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), key});
    if (!tool.waitForFinished(10'000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Every file under the private home folder, to show that nothing went to a plain file.
QStringList filesUnderHome()
{
    QStringList files;
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/keyrings/")))
            files.append(path);
    }
    return files;
}

TEST(KeychainSecureStoreTest, KeepsATokenInTheSecretServiceOnly)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run through with_private_keyring.sh";
    const QString service = QStringLiteral("KelvaraTest");
    const QString key = QStringLiteral("kelvara_cognito_refresh");
    const QString token =
        QStringLiteral("eyJjdHkiOiJKV1QifQ.refresh-token.ÄÖÜ-%1").arg(QCoreApplication::applicationPid());
    const QStringList filesBefore = filesUnderHome();
    KeychainSecureStore store(service);

    const auto absent = finishTask(store.read(key));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    EXPECT_EQ(finishTask(store.write(key, QStringLiteral("first"))), true);
    EXPECT_EQ(finishTask(store.write(key, token)), true);
    const auto read = finishTask(store.read(key));
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, token);
    EXPECT_EQ(lookUpWithSecretTool(service, key), token);
    // A second store object (the next run) reads the same entry.
    EXPECT_EQ(finishTask(KeychainSecureStore(service).read(key)).value_or(std::nullopt), token);
    EXPECT_EQ(filesUnderHome(), filesBefore) << "no plain-file fallback";

    EXPECT_EQ(finishTask(store.remove(key)), true);
    EXPECT_FALSE(finishTask(store.read(key)).value_or(QStringLiteral("still there")).has_value());
    EXPECT_EQ(finishTask(store.remove(key)), true) << "removing what is gone succeeds";
    EXPECT_TRUE(lookUpWithSecretTool(service, key).isEmpty());
}

} // namespace
