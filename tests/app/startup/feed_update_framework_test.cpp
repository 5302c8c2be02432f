/*
 * Runs FeedUpdateFramework against a loopback HTTP server and a throwaway program file, one table
 * row per feed. A row goes through initialize, waitExitThenUpdate and applyStagedUpdate in that
 * order, and the outcome, the release downloads, the staged file and the final program bytes are
 * checked along the way. Server, folder and framework are built anew for each row, so request
 * counts and staged files do not carry over.
 */
#include "app/startup/feed_update_framework.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_results.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kProgram = QByteArrayLiteral("#!/bin/sh\necho old\n");
const QByteArray kRelease = QByteArrayLiteral("#!/bin/sh\necho new\n");

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Puts an older 0.9.0 entry ahead of the release under test. With 1.0.0 as the current version,
// taking the first entry would stage nothing and fail the "newer and matching" row. The arguments
// go into the JSON unescaped, so they must hold no quotes or backslashes.
QByteArray feed(const QByteArray& version, const QByteArray& url, const QByteArray& sha)
{
    return "{\"releases\": [{\"version\": \"0.9.0\", \"url\": \"old\", \"sha256\": \"" + sha256Hex("x")
           + "\"}, "
             "{\"version\": \""
           + version + "\", \"url\": \"" + url + "\", \"sha256\": \"" + sha + "\"}]}";
}

// A file that cannot be opened reads as empty, which equals neither kProgram nor kRelease, so a
// vanished program fails the comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(FeedUpdateFramework, StagesANewerReleaseOnlyWhenItsChecksumMatchesAndTheProgramIsWritable)
{
    struct Case {
        const char* name;
        QByteArray feedBody;
        // The defaults describe a run with nothing to do: success, nothing staged, no download.
        // Rows name only what differs from that.
        bool writable = true;
        bool succeeds = true;
        QString error; // part of the failure text
        bool staged = false;
        // Tells a refusal before the fetch (0) from one after it: a mismatch costs 1, because the
        // hash needs the downloaded bytes.
        int downloads = 0; // requests for the release file
    };
    const QByteArray good = sha256Hex(kRelease);
    const Case cases[] = {
        {.name = "newer and matching",
         .feedBody = feed("1.2.0", "kelvara-1.2.0", good),
         .staged = true,
         .downloads = 1},
        {.name = "upper-case checksum",
         .feedBody = feed("1.2.0", "kelvara-1.2.0", good.toUpper()),
         .staged = true,
         .downloads = 1},
        {.name = "checksum mismatch",
         .feedBody = feed("1.2.0", "kelvara-1.2.0", sha256Hex("tampered")),
         .succeeds = false,
         .error = "does not match",
         .downloads = 1},
        {.name = "same version", .feedBody = feed("1.0.0", "kelvara-1.2.0", good)},
        {.name = "program not writable", .feedBody = feed("1.2.0", "kelvara-1.2.0", good), .writable = false},
        {.name = "plain http elsewhere",
         .feedBody = feed("1.2.0", "http://downloads.invalid/kelvara", good),
         .succeeds = false,
         .error = "not offered over https"},
        {.name = "short checksum",
         .feedBody = feed("1.2.0", "kelvara-1.2.0", "abc"),
         .succeeds = false,
         .error = "malformed"},
        {.name = "not a feed", .feedBody = "<html>", .succeeds = false, .error = "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.setRoute("/app/linux/releases.json", {.body = c.feedBody});
        server.setRoute("/app/linux/kelvara-1.2.0", {.body = kRelease});
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("kelvara"));
        {
            // The scope closes the file, so its bytes are on disk before the framework touches it.
            QFile file(program);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kProgram);
        }
        FeedUpdateFramework::Options options;
        options.programPath = program;
        options.stagingDir = dir.filePath(QStringLiteral("updates"));
        options.currentVersion = QVersionNumber(1, 0, 0);
        options.canReplace = [&c](const QString&) { return c.writable; };
        FeedUpdateFramework framework(options, QtTimerSource::instance());

        ASSERT_TRUE(
            finishTask(framework.initialize(QUrl(server.baseUrl() + "/app/linux/"), {})).value_or(Failure{}).ok());
        const std::optional<Outcome<>> result = finishTask(framework.waitExitThenUpdate());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->ok(), c.succeeds) << result->error().toStdString();
        EXPECT_TRUE(result->error().contains(c.error)) << result->error().toStdString();
        EXPECT_EQ(server.requestCount("/app/linux/kelvara-1.2.0"), c.downloads);
        EXPECT_EQ(framework.stagedFile().has_value(), c.staged);

        // Called with nothing staged as well: it must then succeed and leave the old program in
        // place.
        ASSERT_TRUE(framework.applyStagedUpdate().ok());
        EXPECT_EQ(readFile(program), c.staged ? kRelease : kProgram);
        if (c.staged) {
            // QFile created the program without an execute bit, so the bit must come from the
            // update.
            EXPECT_TRUE(QFile::permissions(program) & QFileDevice::ExeOwner);
            EXPECT_FALSE(QFile::exists(options.stagingDir + "/kelvara-1.2.0"));
        }
    }
}
