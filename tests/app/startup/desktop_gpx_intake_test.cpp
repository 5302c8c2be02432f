// File intake on the desktop: which arguments are GPX files, the command line at start-up, and
// the channel over which a later launch (a real second process) hands its files over.
#include "app/startup/desktop_gpx_intake.h"
#include "app/startup/instance_gate.h"

#include "tests/support/captured_log.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A channel name of its own per test, in a private folder.
QString channelIn(const QTemporaryDir& folder)
{
    return folder.filePath(QStringLiteral("gpx-") + QUuid::createUuid().toString(QUuid::Id128).left(8));
}

TEST(DesktopGpxIntakeTest, TellsGpxPathsByTheirEnding)
{
    const struct {
        const char* path;
        bool gpx;
    } rows[] = {
        {"route.gpx", true},
        {"A.GPX", true},
        {"Mixed.GpX", true},
        {"/home/me/Trips/day 1.gpx", true},
        {".gpx", true},
        {"x.gpx.bak", false},
        {"gpx", false},
        {"notes.txt", false},
        {"dir.gpx/file.txt", false},
        {"track.gpx ", false},
        {"--config", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DesktopGpxIntake::isGpxPath(QString::fromUtf8(row.path)), row.gpx) << row.path;
}

TEST(DesktopGpxIntakeTest, AStartWithNoInstanceRunningLogsNoSocketError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CapturedLog log;
    const auto result = finishTask(DesktopGpxIntake::handOver(channelIn(folder), {}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, DesktopGpxIntake::HandOver::noInstance);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("QLocalSocket")).isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("GPX channel")).isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST(DesktopGpxIntakeTest, HandsOnCommandLineFilesAtOnceAndUnchanged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DesktopGpxIntake intake(channelIn(folder));
    QStringList seen;
    const QStringList arguments = {QStringLiteral("/opt/kelvara/kelvara.gpx"),
                                   QStringLiteral("one.gpx"),
                                   QStringLiteral("--config"),
                                   QStringLiteral("deploy.ini"),
                                   QStringLiteral("../TWO.GPX"),
                                   QStringLiteral("x.gpx.bak"),
                                   QStringLiteral("/tmp/three.Gpx")};
    ASSERT_TRUE(intake.listen(arguments, [&seen](const QString& path) { seen << path; }));
    // The program's own path is no argument; the others in order, as given.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("one.gpx"), QStringLiteral("../TWO.GPX"), QStringLiteral("/tmp/three.Gpx")}));
}

TEST(DesktopGpxIntakeTest, ALaterLaunchHandsItsFilesToTheRunningInstance)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("trips")));
    const QString channel = channelIn(folder);
    const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/gpx_hand_over");
    ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();

    const auto launch = [&](const QStringList& arguments) {
        QProcess later;
        later.setWorkingDirectory(folder.path());
        later.start(helper, QStringList{channel} + arguments);
        // The instance answers from this thread's event loop; wait without blocking it.
        EXPECT_TRUE(waitUntil([&later] { return later.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
        if (later.state() != QProcess::NotRunning) {
            later.kill();
            later.waitForFinished(5'000);
        }
        return std::pair{later.exitCode(), QString::fromUtf8(later.readAllStandardError())};
    };

    // No instance yet: the later launch learns so and would start as the instance itself.
    const auto [aloneCode, aloneError] = launch({QStringLiteral("trips/Reef.GPX")});
    EXPECT_EQ(aloneCode, 1) << aloneError.toStdString();

    DesktopGpxIntake intake(channel);
    QStringList seen;
    ASSERT_TRUE(intake.listen({QStringLiteral("kelvara")}, [&seen](const QString& path) { seen << path; }));
    // Only its own user may open the channel.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(channel).permissions() & others, QFile::Permissions());

    const auto [code, error] = launch(
        {QStringLiteral("trips/Reef.GPX"), QStringLiteral("notes.txt"), QStringLiteral("/data/Second.gpx")});
    EXPECT_EQ(code, 0) << error.toStdString();
    // Relative paths are resolved in the later launch's own folder.
    EXPECT_EQ(seen, (QStringList{QDir(folder.path()).filePath(QStringLiteral("trips/Reef.GPX")),
                                 QStringLiteral("/data/Second.gpx")}));
}

TEST(DesktopGpxIntakeTest, AnswersEveryCallAndPassesOnlyOpenWithAGpxPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DesktopGpxIntake intake(channelIn(folder));
    QStringList seen;
    int activations = 0;
    QObject::connect(&intake, &DesktopGpxIntake::activationRequested, &intake, [&activations] { ++activations; });
    ASSERT_TRUE(intake.listen({}, [&seen](const QString& path) { seen << path; }));

    const QList<QByteArray> calls = {
        R"({"method":"open","arguments":"/x/Reef.gpx"})",
        R"({"method":"open","arguments":"/x/notes.txt"})",
        R"({"method":"close","arguments":"/x/a.gpx"})",
        R"({"method":"open","arguments":["/x/a.gpx"]})",
        R"({"method":"open"})",
        R"(["open","/x/a.gpx"])",
        R"(not json)",
        R"({"arguments":"/x/b.gpx","method":"open","extra":1})",
        R"({"method":"activate","arguments":null})",
    };
    QLocalSocket socket;
    socket.connectToServer(intake.serverName());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    for (const QByteArray& call : calls)
        socket.write(call + '\n');
    QByteArray answers;
    ASSERT_TRUE(waitUntil([&] {
        answers += socket.readAll();
        return answers.count('\n') == calls.size();
    })) << answers.toStdString();
    EXPECT_EQ(answers, QByteArray("null\n").repeated(calls.size()));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("/x/Reef.gpx"), QStringLiteral("/x/b.gpx")}));
    EXPECT_EQ(activations, 1);

    // A call longer than the limit ends its connection and reaches nobody.
    QLocalSocket flood;
    flood.connectToServer(intake.serverName());
    ASSERT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::ConnectedState; }));
    flood.write(R"({"method":"open","arguments":")" + QByteArray(DesktopGpxIntake::kMaxCallBytes, 'a') + R"(.gpx"})"
                + '\n');
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(seen.size(), 2);
}

TEST(DesktopGpxIntakeTest, ReplacesASocketLeftBehind)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString channel = channelIn(folder);
    {
        // What a crashed instance leaves: the socket file with nobody listening.
        QFile leftOver(channel);
        ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    }
    DesktopGpxIntake intake(channel);
    QStringList seen;
    ASSERT_TRUE(intake.listen({}, [&seen](const QString& path) { seen << path; }));
    const auto handed = finishTask(DesktopGpxIntake::handOver(channel, {QStringLiteral("/x/late.gpx")}));
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(*handed, DesktopGpxIntake::HandOver::handedOver);
    EXPECT_EQ(seen, QStringList{QStringLiteral("/x/late.gpx")});
}

// A process of the helper (see gpx_hand_over_main.cpp), ended by its pid when the test ends.
class HelperProcess {
public:
    explicit HelperProcess(const QStringList& arguments)
    {
        _process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/gpx_hand_over"), arguments);
    }
    ~HelperProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5'000);
        }
    }
    // Waits without blocking this thread's event loop (an instance here may have to answer).
    bool waitForEnd(std::chrono::milliseconds timeout)
    {
        return waitUntil([this] { return _process.state() == QProcess::NotRunning; }, timeout);
    }
    bool waitForOutput(const QByteArray& line, std::chrono::milliseconds timeout)
    {
        return waitUntil(
            [&] {
                _output += _process.readAllStandardOutput();
                return _output.split('\n').contains(line);
            },
            timeout);
    }
    int exitCode() const { return _process.exitCode(); }
    QString errorText() { return QString::fromUtf8(_process.readAllStandardError()); }

private:
    QProcess _process;
    QByteArray _output;
};

TEST(DesktopGpxIntakeTest, ALaunchWithoutFilesBringsTheRunningInstanceForwardAndLeavesItsSocket)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString channel = channelIn(folder);
    DesktopGpxIntake running(channel);
    QStringList seen;
    int activations = 0;
    QObject::connect(&running, &DesktopGpxIntake::activationRequested, &running, [&activations] { ++activations; });
    ASSERT_TRUE(running.listen({}, [&seen](const QString& path) { seen << path; }));

    HelperProcess later({channel});
    ASSERT_TRUE(later.waitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(seen.isEmpty());

    // The running instance still owns its channel: a launch with a file reaches it.
    EXPECT_TRUE(QFileInfo::exists(channel));
    HelperProcess withFile({channel, QStringLiteral("/x/Wreck.gpx")});
    ASSERT_TRUE(withFile.waitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(withFile.exitCode(), 0);
    EXPECT_EQ(seen, QStringList{QStringLiteral("/x/Wreck.gpx")});
}

TEST(DesktopGpxIntakeTest, ABusyInstanceIsWaitedForAndNeverReplaced)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString channel = channelIn(folder);
    // The running instance: its thread is busy for 10 s after it opened the channel.
    HelperProcess running({QStringLiteral("--serve"), channel, QStringLiteral("10000")});
    ASSERT_TRUE(running.waitForOutput("listening", std::chrono::seconds(20)));

    // A start that finds the channel taken by an instance that answers does not replace it.
    DesktopGpxIntake second(channel);
    EXPECT_FALSE(second.claim());

    // The later launch waits for the busy instance (longer than it is busy) and hands over.
    HelperProcess later({channel, QStringLiteral("/x/Reef.gpx")});
    ASSERT_TRUE(later.waitForEnd(std::chrono::seconds(40)));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(running.waitForOutput("open /x/Reef.gpx", std::chrono::seconds(5)));
}

TEST(DesktopGpxIntakeTest, ChannelNamesFollowThePerUserConfigFolder)
{
    const auto channel = [](const char* config, const char* data) {
        return InstanceGate::channelFor({.config = QString::fromUtf8(config), .data = QString::fromUtf8(data)});
    };
    const QString a = channel("/home/a/.config/Kelvara", "/home/a/.local/share/Kelvara");
    EXPECT_EQ(a, channel("/home/a/.config/../.config/Kelvara/", "/home/a/.local/share/Kelvara"));
    EXPECT_NE(a, channel("/home/b/.config/Kelvara", "/home/a/.local/share/Kelvara"));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("kelvara-gpx-")));
    EXPECT_TRUE(QFileInfo(a).isAbsolute());
}

// Whole launches (the helper's --launch runs the program's own gate) on per-user folders of
// their own; each names its own deployment file, which must not matter.
struct UserData {
    QTemporaryDir home;
    QString config() const { return home.filePath(QStringLiteral("config/Kelvara")); }
    QString data() const { return home.filePath(QStringLiteral("data/Kelvara")); }
    QStringList launch(const char* deployment, QStringList arguments = {}, int startingWaitMs = 2'000) const
    {
        return QStringList{QStringLiteral("--launch"),
                           config(),
                           data(),
                           QString::number(startingWaitMs),
                           QStringLiteral("--config"),
                           home.filePath(QString::fromUtf8(deployment))}
               + arguments;
    }
};

TEST(InstanceGateTest, LaunchesNamingOtherDeploymentFilesOnOneUsersDataAreOneInstance)
{
    UserData user;
    ASSERT_TRUE(user.home.isValid());
    HelperProcess first(user.launch("a.ini"));
    ASSERT_TRUE(first.waitForOutput("instance", std::chrono::seconds(20)));

    // Another deployment file, or none: the files go to the one instance, which keeps running.
    HelperProcess second(user.launch("b.ini", {QStringLiteral("/x/Reef.gpx")}));
    ASSERT_TRUE(second.waitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(second.exitCode(), 0) << second.errorText().toStdString();
    EXPECT_TRUE(first.waitForOutput("open /x/Reef.gpx", std::chrono::seconds(5)));
    HelperProcess third({QStringLiteral("--launch"), user.config(), user.data(), QStringLiteral("2000")});
    ASSERT_TRUE(third.waitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(third.exitCode(), 0) << third.errorText().toStdString();
    EXPECT_TRUE(first.waitForOutput("activate", std::chrono::seconds(5)));

    // Another user's data is another instance.
    UserData other;
    ASSERT_TRUE(other.home.isValid());
    HelperProcess elsewhere(other.launch("a.ini"));
    EXPECT_TRUE(elsewhere.waitForOutput("instance", std::chrono::seconds(20)));
}

TEST(InstanceGateTest, DataHeldByAProcessThatTakesNoHandOverIsLeftAlone)
{
    UserData user;
    ASSERT_TRUE(user.home.isValid());
    ASSERT_TRUE(QDir().mkpath(user.config()));
    // A process that holds the data but never listens (one stuck in its start).
    QLockFile held(QDir(user.config()).filePath(InstanceGate::kLockName));
    held.setStaleLockTime(0);
    ASSERT_TRUE(held.tryLock(0));

    HelperProcess later(user.launch("b.ini", {QStringLiteral("/x/Reef.gpx")}, 600));
    ASSERT_TRUE(later.waitForEnd(std::chrono::seconds(20)));
    EXPECT_EQ(later.exitCode(), 1);
    const QString why = later.errorText();
    EXPECT_TRUE(why.contains(QStringLiteral("another Kelvara uses the data in ") + user.config())) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(InstanceGate::channelFor({.config = user.config(), .data = user.data()})));

    // Once that process is gone, the next launch is the instance.
    held.unlock();
    HelperProcess next(user.launch("a.ini"));
    EXPECT_TRUE(next.waitForOutput("instance", std::chrono::seconds(20)));
}

TEST(InstanceGateTest, ALockLeftByAnInstanceThatEndedIsTakenOver)
{
    UserData user;
    ASSERT_TRUE(user.home.isValid());
    {
        HelperProcess crashed(user.launch("a.ini"));
        ASSERT_TRUE(crashed.waitForOutput("instance", std::chrono::seconds(20)));
    } // killed: its lock file and socket stay behind
    EXPECT_TRUE(QFileInfo::exists(QDir(user.config()).filePath(InstanceGate::kLockName)));

    HelperProcess next(user.launch("a.ini", {QStringLiteral("/x/Reef.gpx")}));
    EXPECT_TRUE(next.waitForOutput("instance", std::chrono::seconds(20)));
    EXPECT_TRUE(next.waitForOutput("open /x/Reef.gpx", std::chrono::seconds(5)));
}

} // namespace
