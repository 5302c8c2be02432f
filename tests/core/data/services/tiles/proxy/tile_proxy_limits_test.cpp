// The proxy in a process of its own (proxy_test_server) under what a hostile local client can
// do: more connections than the process may open files, floods of header lines, bodies and
// pipelined requests. The process must live on, keep answering, and keep its memory.
#include "tests/core/data/services/tiles/support/raw_http_connection.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// One proxy_test_server process, ended (by its own handle) when the object goes.
class ProxyProcess {
public:
    struct Settings {
        int openFiles = 0;      // the child's open-file limit; 0 keeps the test's
        int maxConnections = 0; // 0: the automatic cap
        int checkEveryMs = 0;   // 0: no health checks
    };

    ProxyProcess(const QString& upstream, Settings settings)
    {
        QStringList arguments{QStringLiteral("--cache"),    _dir.filePath(QStringLiteral("tiles")),
                              QStringLiteral("--index"),    _dir.filePath(QStringLiteral("index.json")),
                              QStringLiteral("--upstream"), upstream};
        if (settings.maxConnections > 0)
            arguments << QStringLiteral("--max-connections") << QString::number(settings.maxConnections);
        if (settings.checkEveryMs > 0)
            arguments << QStringLiteral("--check-every-ms") << QString::number(settings.checkEveryMs);
        if (settings.openFiles > 0) {
            const rlim_t files = rlim_t(settings.openFiles);
            _process.setChildProcessModifier([files] {
                const rlimit limit{files, files};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process,
                         [this] { _output += _process.readAllStandardOutput(); });
        QObject::connect(&_process, &QProcess::readyReadStandardError, &_process,
                         [this] { _errors += _process.readAllStandardError(); });
        _process.start(QStringLiteral(KELVARA_PROXY_TEST_SERVER), arguments);
        waitUntil([this] { return port() != 0 || _process.state() == QProcess::NotRunning; }, 10s);
    }

    ~ProxyProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(5000))
                _process.kill();
            _process.waitForFinished(5000);
        }
    }

    quint16 port() const
    {
        const qsizetype at = _output.indexOf("PORT ");
        return at < 0 ? 0 : quint16(_output.mid(at + 5, _output.indexOf('\n', at) - at - 5).toUInt());
    }
    int portReports() const { return int(_output.count("PORT ")); }
    int checks() const { return int(_output.count("CHECKED")); }
    bool isRunning() const { return _process.state() == QProcess::Running; }
    const QByteArray& errors() const { return _errors; }
    // Files the process has open now.
    int openFiles() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(_process.processId()))
                       .entryList(QDir::NoDotAndDotDot | QDir::System)
                       .size());
    }

    // Resident memory now, from the kernel's account of the process.
    qint64 residentBytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

    WireResponse get(const QByteArray& target)
    {
        RawHttpConnection connection(port());
        connection.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port())
                        + "\r\nConnection: close\r\n\r\n");
        connection.readUntilClosed();
        return parseAnswers(connection.received()).value(0);
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _output;
    QByteArray _errors;
};

struct FileLimitCase {
    const char* name;
    ProxyProcess::Settings settings;
    bool answersWhileHeld;
};

TEST(TileProxyLimitsTest, ConnectionsPastTheOpenFileLimitNeverEndTheProcess)
{
    LoopbackHttpServer upstream;
    const FileLimitCase cases[] = {
        // The cap keeps the proxy's share of files small: old idle connections make room, and
        // the health checks (a new connection each, and a restart when one fails) pass.
        {"automatic cap", {.openFiles = 256, .checkEveryMs = 100}, true},
        // A cap above the limit: accepting fails for want of files, which must do no harm.
        {"cap above the file limit", {.openFiles = 256, .maxConnections = 10'000}, false},
    };
    for (const FileLimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyProcess proxy(upstream.baseUrl(), c.settings);
        ASSERT_NE(proxy.port(), 0) << proxy.errors().toStdString();
        const qsizetype logBefore = proxy.errors().size();
        std::vector<std::unique_ptr<RawHttpConnection>> held;
        for (int i = 0; i < 300; ++i) {
            held.push_back(std::make_unique<RawHttpConnection>(proxy.port()));
            ASSERT_TRUE(held.back()->isOpen()) << i;
        }
        if (c.answersWhileHeld) {
            const int checksBefore = proxy.checks();
            for (int i = 0; i < 20; ++i)
                EXPECT_EQ(proxy.get("/health").status, 200) << i;
            // Health checks that ran while the connections were held found the server well.
            ASSERT_TRUE(waitUntil([&] { return proxy.checks() >= checksBefore + 3; }, 10s));
            const QByteArray log = proxy.errors().mid(logBefore);
            EXPECT_FALSE(log.contains("Health check") || log.contains("Restarting")) << log.toStdString();
            EXPECT_EQ(proxy.portReports(), 1);
        } else {
            ASSERT_TRUE(waitUntil([&] { return proxy.errors().contains("out of open files"); }, 10s))
                << proxy.errors().toStdString();
        }
        held.clear();
        ASSERT_TRUE(proxy.isRunning());
        // The listener works on once files are free again.
        ASSERT_TRUE(waitUntil([&] { return proxy.get("/health").status == 200; }, 10s));
        EXPECT_TRUE(proxy.isRunning());
    }
}

class TileProxyMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HttpRoute tile;
        tile.body = QByteArray(60 * 1024, 't');
        upstream.setRoute("/t.png", tile);
        proxy = std::make_unique<ProxyProcess>(upstream.baseUrl(), ProxyProcess::Settings{});
        ASSERT_NE(proxy->port(), 0) << proxy->errors().toStdString();
        tileTarget = "/tiles/3/1/1.png?url=" + QUrl::toPercentEncoding(upstream.baseUrl() + "/t.png");
        ASSERT_EQ(proxy->get(tileTarget).status, 200); // now a cache hit
        ASSERT_EQ(proxy->get(tileTarget).body.size(), 60 * 1024);
        baseline = proxy->residentBytes();
        ASSERT_GT(baseline, 0);
    }

    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(proxy->port()) + "\r\n"; }

    // Sends up to `total` bytes of `unit` repeated, until the proxy stops taking them.
    static void flood(RawHttpConnection& connection, const QByteArray& unit, qint64 total)
    {
        QByteArray chunk;
        while (chunk.size() < 64 * 1024)
            chunk += unit;
        while (connection.sentBytes() < total && connection.send(chunk, 2s)) {
        }
    }

    static constexpr qint64 kGrowthAllowed = 16LL * 1024 * 1024;

    LoopbackHttpServer upstream;
    std::unique_ptr<ProxyProcess> proxy;
    QByteArray tileTarget;
    qint64 baseline = 0;
};

TEST_F(TileProxyMemoryTest, HeadAndBodyFloodsAreRefusedWithoutBeingKept)
{
    struct Flood {
        const char* name;
        QByteArray head;
        QByteArray unit;
        int status;
    };
    const Flood floods[] = {
        {"header lines that never end", "GET /health HTTP/1.1\r\n" + host(), "X-Flood: aaaaaaaaaaaaaaaa\r\n", 431},
        {"a 64 MiB body", "POST /health HTTP/1.1\r\n" + host() + "Content-Length: 67108864\r\n\r\n",
         QByteArray(1024, 'b'), 413},
    };
    for (const Flood& f : floods) {
        SCOPED_TRACE(f.name);
        RawHttpConnection connection(proxy->port());
        ASSERT_TRUE(connection.send(f.head));
        flood(connection, f.unit, 64LL * 1024 * 1024);
        connection.readUntilClosed(5s);
        EXPECT_EQ(parseAnswers(connection.received()).value(0).status, f.status);
        EXPECT_LT(connection.sentBytes(), 64LL * 1024 * 1024) << "the proxy read the whole flood";
        EXPECT_LT(proxy->residentBytes() - baseline, kGrowthAllowed);
        EXPECT_EQ(proxy->get("/health").status, 200);
    }
}

TEST_F(TileProxyMemoryTest, UnreadPipelinedAnswersHoldBackReading)
{
    const QByteArray request = "GET " + tileTarget + " HTTP/1.1\r\n" + host() + "\r\n";
    const int filesBefore = proxy->openFiles();
    // Requests for a cached tile, pipelined without end, answers never read: the proxy stops
    // reading once a few answers wait, so the client cannot hand it more.
    RawHttpConnection flooding(proxy->port());
    flood(flooding, request, 32LL * 1024 * 1024);
    EXPECT_LT(flooding.sentBytes(), 32LL * 1024 * 1024) << "the proxy read the whole flood";
    ASSERT_EQ(proxy->get("/health").status, 200);
    EXPECT_LT(proxy->residentBytes() - baseline, kGrowthAllowed);
    EXPECT_LT(proxy->openFiles() - filesBefore, 8);

    // Pipelined requests are all answered, in order, once the client reads.
    constexpr int kRequests = 5000;
    QByteArray burst;
    for (int i = 0; i < kRequests; ++i)
        burst += request;
    RawHttpConnection pipelined(proxy->port());
    ASSERT_TRUE(pipelined.send(burst, 10s));
    // Every request is answered, in order, once the client reads.
    int answered = 0;
    QByteArray pending;
    const QDeadlineTimer deadline(60s);
    while (answered < kRequests && !deadline.hasExpired() && !pipelined.peerClosed()) {
        pipelined.readSome(1s);
        pending += pipelined.takeReceived();
        QByteArray rest;
        for (const WireResponse& answer : parseAnswers(pending, {}, &rest)) {
            ASSERT_EQ(answer.status, 200) << answered;
            ASSERT_EQ(answer.body.size(), 60 * 1024) << answered;
            ++answered;
        }
        pending = rest;
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_LT(proxy->residentBytes() - baseline, kGrowthAllowed);
}

} // namespace
