// The support e-mail: the mail link's exact bytes, and how the desktop's opener and the URL
// handler are tried, against real processes.
#include "app/shell/support_email.h"
#include "tests/support/captured_log.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Fixed platform values go into the link builder, so the expected strings can be written out in
// full. The plain tests compare the encoder, body and link output directly, while the fixture
// tests run launchSupportEmail with a shell script as the opener and a lambda as the URL handler.
// The script leaves its arguments in a file and the lambda appends to a list, which show
// afterwards which route was tried and with what link.
SupportEmail::Platform platform()
{
    return {.appName = "Kelvara", .version = "2.4.0", .build = "57", .osName = "linux", .osVersion = "Debian 12"};
}

TEST(SupportEmail, TheMailLinkEncodesSubjectThenBodyAsUriComponents)
{
    EXPECT_EQ(SupportEmail::mailtoLink("support@example.invalid", "Kelvara Stavrine", platform()),
              "mailto:support@example.invalid?subject=Kelvara%20Stavrine&body=%0A%0A%0A---%0A"
              "Kelvara%202.4.0%20(57)%0Alinux%20Debian%2012%0A");

    struct Case {
        const char* text;
        const char* encoded;
    };
    // Values are escaped as UTF-8 bytes, so "ü" becomes %C3%BC. A space must be %20, since mail
    // programs may show a "+" literally, and a raw "&" or "=" would split the query.
    for (const Case& c : {
             Case{"a b\nc", "a%20b%0Ac"},
             Case{"Grüße – 7°", "Gr%C3%BC%C3%9Fe%20%E2%80%93%207%C2%B0"},
             Case{"&=?#+/:@,;$%", "%26%3D%3F%23%2B%2F%3A%40%2C%3B%24%25"},
             Case{"-_.!~*'()", "-_.!~*'()"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SupportEmail::encodeMailtoQuery({{"subject", QString::fromUtf8(c.text)}, {"body", "x"}}),
                  QStringLiteral("subject=%1&body=x").arg(QString::fromLatin1(c.encoded)));
    }
}

TEST(SupportEmail, TheBodyStartsWithThreeEmptyLinesAndEndsWithALineBreak)
{
    SupportEmail::Platform p = platform();
    p.version = "2.4.0-β";
    const QString body = SupportEmail::body(p);
    EXPECT_EQ(body, QStringLiteral("\n\n\n---\nKelvara 2.4.0-β (57)\nlinux Debian 12\n"));
    EXPECT_TRUE(SupportEmail::mailtoLink("s@x", "s", p).contains("2.4.0-%CE%B2"));
    // Read from the running system, so this expectation holds only on Linux.
    EXPECT_EQ(SupportEmail::currentPlatform().osName, QStringLiteral("linux"));
}

class SupportEmailLaunch : public ::testing::Test {
protected:
    // A stand-in for the desktop's opener: writes its arguments to a file and ends with `code`.
    QString opener(int code)
    {
        const QString path = dir.filePath(QStringLiteral("opener-%1").arg(code));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument with no separator, so a second argument
        // would lengthen the file and break the comparison with the link.
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$@\" > '%1'\nexit %2\n")
                       .arg(dir.filePath("arguments"))
                       .arg(code)
                       .toUtf8());
        // Closing flushes the script and must come before it is run: Linux refuses to execute a
        // file still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString received() const
    {
        QFile file(dir.filePath("arguments"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    SupportEmail::Openers openers(const QString& program, bool handlerAnswer)
    {
        return {.program = program, .urlHandler = [this, handlerAnswer](const QUrl& url) {
                    // Recorded before answering, so a refused link counts as an attempt too.
                    handled << url;
                    return handlerAnswer;
                }};
    }

    QTemporaryDir dir;
    QList<QUrl> handled;
};

TEST_F(SupportEmailLaunch, AnOpenerThatTakesTheLinkIsTheOnlyAttempt)
{
    CapturedLog log;
    ASSERT_TRUE(finishTask(
        launchSupportEmail("support@example.invalid", "Kelvara Stavrine", openers(opener(0), true), platform())));
    EXPECT_EQ(received(), SupportEmail::mailtoLink("support@example.invalid", "Kelvara Stavrine", platform()));
    // The handler would have accepted, so an empty list means it was not asked.
    EXPECT_TRUE(handled.isEmpty());
    EXPECT_TRUE(log.lines().filter("support email").isEmpty());
}

TEST_F(SupportEmailLaunch, AFailingOpenerFallsBackToTheUrlHandlerOnce)
{
    const QString link = SupportEmail::mailtoLink("support@example.invalid", "Kelvara Stavrine", platform());
    ASSERT_TRUE(finishTask(
        launchSupportEmail("support@example.invalid", "Kelvara Stavrine", openers(opener(1), true), platform())));
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled.first().scheme(), "mailto");
    // The default toString form decodes some escapes such as %20, so only the fully encoded form
    // can match the link.
    EXPECT_EQ(handled.first().toString(QUrl::FullyEncoded), link);
}

TEST_F(SupportEmailLaunch, AnOpenerThatCannotStartIsLoggedThenTheHandlerIsTried)
{
    CapturedLog log;
    const QString link = SupportEmail::mailtoLink("support@example.invalid", "Kelvara Stavrine", platform());
    // Both routes fail here, yet the task must still finish: this checks completion, not that a
    // mail program opened.
    ASSERT_TRUE(finishTask(launchSupportEmail("support@example.invalid", "Kelvara Stavrine",
                                              openers(dir.filePath("no-such-opener"), false), platform())));
    EXPECT_EQ(log.lines().filter("External mailto launch failed: ").size(), 1);
    EXPECT_EQ(handled.size(), 1);
    EXPECT_EQ(log.lines().filter("Could not launch support email: " + link).size(), 1);
}

} // namespace
