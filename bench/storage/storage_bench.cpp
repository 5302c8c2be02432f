// The preference store, old (INI file through QSettings) against new (SQLite), in one run with
// 5 MB stored in each:
// - one write, p50 and p99 (goal: SQLite p99 <= 1 ms and at least 30x faster than the INI);
// - opening the store and reading every key (goal: <= 50 ms);
// - a 500-waypoint GPX file imported end to end: read, parse, points and a route applied and
//   stored (goal: <= 200 ms);
// - the longest pause of the GUI thread's event loop while a 64 MiB GPX file is imported
//   (goal: <= 100 ms), measured by a 1 ms timer on that loop.
// The INI figures of the two imports are estimates (see each line): per-point writes of a 5 MB
// INI file take minutes for 500 points.
#include "bench/support/run_times.h"
#include "core/data/services/sharing/gpx_importer.h"
#include "core/data/storage/preference_store.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/ui/marks/view_models/gpx_path_import.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kStoredBytes = 5'000'000;
constexpr double kWriteP99GoalMs = 1;
constexpr double kWriteRatioGoal = 30;
constexpr double kOpenGoalMs = 50;
constexpr double kImportGoalMs = 200;
constexpr double kStallGoalMs = 100;

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString pointValue(int i)
{
    return QStringLiteral("{\"id\":\"%1\",\"title\":\"Mark %1 on the reef edge\",\"lat\":%2,\"lng\":%3,"
                          "\"updatedAt\":1733000000123,\"notes\":\"%4\"}")
        .arg(i)
        .arg(20 + i * 0.0001, 0, 'f', 5)
        .arg(-120 + i * 0.0001, 0, 'f', 5)
        .arg(QString(60, QLatin1Char('n')));
}

// About kStoredBytes of marked points, written in one transaction; 0 when the store did not
// keep them.
int fill(PreferenceStore& store)
{
    PreferenceStore::Transaction transaction(store);
    qint64 bytes = 0;
    int i = 0;
    for (; bytes < kStoredBytes; ++i) {
        const QString key = QStringLiteral("%1,%2").arg(20 + i * 0.0001, 0, 'f', 5).arg(-120 + i * 0.0001, 0, 'f', 5);
        const QString value = pointValue(i);
        if (!store.setString(key, value))
            return 0;
        bytes += key.size() + value.size();
    }
    return transaction.commit() ? i : 0;
}

std::vector<double> timeWrites(PreferenceStore& store, int count)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        store.setString(QStringLiteral("bench_key_%1").arg(i % 20), pointValue(i));
        ms.push_back(msSince(timer));
    }
    return ms;
}

// Opening a store and reading every key: the median of `runs` runs.
double timeOpenAndRead(const std::function<std::unique_ptr<PreferenceStore>()>& open, int runs)
{
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<PreferenceStore> store = open();
        qint64 bytes = 0;
        for (const QString& key : store->keys())
            bytes += store->getString(key).value_or(QString()).size();
        ms.push_back(msSince(timer));
        if (bytes < kStoredBytes / 2)
            std::fprintf(stderr, "read only %lld bytes\n", (long long)bytes);
    }
    return percentile(ms, 0.5);
}

const QByteArray kTrackPoint =
    "<trkpt lat=\"41.50012\" lon=\"-70.12401\"><ele>0.0</ele><time>2024-03-05T06:07:08Z</time></trkpt>\n";

QByteArray gpxWaypoints(int count, double latBase, int trackPoints)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n";
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><name>Spot %3</name></wpt>\n")
                    .arg(latBase + (i / 100) * 0.01, 0, 'f', 5)
                    .arg(-60 + (i % 100) * 0.01, 0, 'f', 5)
                    .arg(i)
                    .toUtf8();
    text += "<rte>";
    for (int i = 0; i < 20; ++i)
        text += QStringLiteral("<rtept lat=\"%1\" lon=\"-50.0\"><name>R%2</name></rtept>")
                    .arg(latBase + i * 0.02, 0, 'f', 5)
                    .arg(i)
                    .toUtf8();
    text += "</rte>\n<trk><trkseg>\n";
    text.reserve(text.size() + qsizetype(trackPoints) * kTrackPoint.size() + 64);
    for (int i = 0; i < trackPoints; ++i)
        text += kTrackPoint;
    text += "</trkseg></trk>\n</gpx>\n";
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    // On disk before the import is timed: writing it back is not the import's pause.
    file.flush();
    ::fsync(file.handle());
}

class NoMap final : public GpxImportTarget {
public:
    void showImportedRoute(const MapRoute&) override {}
    void showImportedPoint(const QString&, GeoPoint) override {}
};

// The chart's marked points and routes over one store.
struct Chart {
    explicit Chart(PreferenceStore& store)
        : settings(store, QStringLiteral("en_GB"))
        , annotations(store)
        , routes(
              annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
              SystemClock::instance())
    {
    }
    SettingsViewModel settings;
    AnnotationViewModel annotations;
    RouteViewModel routes;
    NoMap map;
};

QCoro::Task<> runImport(GpxPathImport& import, QString path, bool& done)
{
    QCoro::Task<> importing = import.importPath(std::move(path));
    co_await std::move(importing);
    done = true;
}

struct ImportTimes {
    double totalMs = -1;
    double longestStallMs = -1;
};

// Imports the file through the chart screen's import; the longest gap between ticks of a 1 ms
// timer on this thread's event loop is the longest stall.
ImportTimes importFile(PreferenceStore& store, Chart& chart, const QString& path)
{
    GpxPathImport import(GpxPathImport::Screen{.store = store,
                                               .annotations = chart.annotations,
                                               .routes = chart.routes,
                                               .map = chart.map,
                                               .isShown = {},
                                               .showMapTab = {}});
    ImportTimes times;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(sinceTick));
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    QElapsedTimer total;
    total.start();
    bool done = false;
    QCoro::Task<> task = runImport(import, path, done);
    while (!done && total.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    times.totalMs = msSince(total);
    longest = std::max(longest, msSince(sinceTick));
    times.longestStallMs = longest;
    return times;
}

// The old import: every point written on its own (GpxImportApplier before transactions).
double oldImportPerPointMs(Chart& chart, int points)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < points; ++i)
        chart.annotations.getOrCreateAnnotationAtPoint({-30 - i * 0.01, 10}, {.title = QStringLiteral("Old")});
    return msSince(timer) / points;
}

const char* verdict(bool met)
{
    return met ? "goal met" : "GOAL MISSED";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("preferences.ini"));
    const QString dbPath = dir.filePath(QStringLiteral("preferences.db"));

    SettingsPreferenceStore ini(iniPath);
    auto sqlite = std::make_unique<SqlitePreferenceStore>(dbPath, QString(), SystemClock::instance());
    const int keys = fill(ini);
    if (keys == 0 || fill(*sqlite) == 0) {
        std::printf("storage: the stores could not be filled (is the disk full?)\n");
        return 1;
    }
    // The database with its log: the checkpoint into the file runs on the store's own thread.
    std::printf("storage: %d keys, %.1f MB INI file, %.1f MB database with its log\n", keys,
                QFile(iniPath).size() / 1e6,
                (QFile(dbPath).size() + QFile(dbPath + QStringLiteral("-wal")).size()) / 1e6);

    // One write.
    const std::vector<double> iniWrites = timeWrites(ini, 40);
    const std::vector<double> dbWrites = timeWrites(*sqlite, 5000);
    const double iniP50 = percentile(iniWrites, 0.5), iniP99 = percentile(iniWrites, 0.99);
    const double dbP50 = percentile(dbWrites, 0.5), dbP99 = percentile(dbWrites, 0.99);
    std::printf("storage: single write p50: SQLite %.3f ms, INI %.1f ms (%.0fx faster)\n", dbP50, iniP50,
                iniP50 / dbP50);
    std::printf("storage: single write p99: SQLite %.3f ms, INI %.1f ms (%.0fx faster); goal <= %.0f ms and >= "
                "%.0fx: %s\n",
                dbP99, iniP99, iniP99 / dbP99, kWriteP99GoalMs, kWriteRatioGoal,
                verdict(dbP99 <= kWriteP99GoalMs && iniP99 / dbP99 >= kWriteRatioGoal));

    // Open and read every key. QSettings keeps a parsed file per path for the process, so each
    // INI run opens a fresh copy, as a new process would.
    int copies = 0;
    const double iniOpen = timeOpenAndRead(
        [&]() -> std::unique_ptr<PreferenceStore> {
            const QString copy = dir.filePath(QStringLiteral("copy%1.ini").arg(copies++));
            QFile::copy(iniPath, copy);
            return std::make_unique<SettingsPreferenceStore>(copy);
        },
        5);
    sqlite.reset();
    const double dbOpen = timeOpenAndRead(
        [&]() -> std::unique_ptr<PreferenceStore> {
            return std::make_unique<SqlitePreferenceStore>(dbPath, QString(), SystemClock::instance());
        },
        5);
    std::printf("storage: open and read every key: SQLite %.1f ms, INI %.1f ms (%.1fx); goal <= %.0f ms: %s\n", dbOpen,
                iniOpen, iniOpen / dbOpen, kOpenGoalMs, verdict(dbOpen <= kOpenGoalMs));

    sqlite = std::make_unique<SqlitePreferenceStore>(dbPath, QString(), SystemClock::instance());
    Chart chart(*sqlite);
    Chart oldChart(ini);
    QCoreApplication::processEvents();

    // 500 waypoints end to end. The INI figure: the same read and parse, plus 500 times the
    // per-point write of the old import measured on 10 points.
    const QString small = dir.filePath(QStringLiteral("500.gpx"));
    writeFile(small, gpxWaypoints(500, 10, 0));
    const ImportTimes import500 = importFile(*sqlite, chart, small);
    QElapsedTimer parse500;
    parse500.start();
    const bool parsed500 = GpxImporter::readFile(small).ok();
    const double parse500Ms = msSince(parse500);
    const double oldPerPoint = oldImportPerPointMs(oldChart, 10);
    const double old500 = parse500Ms + 520 * oldPerPoint;
    std::printf("storage: 500-waypoint GPX import end to end: SQLite %.1f ms, INI about %.0f ms (estimated: %.1f ms "
                "per point written; %.0fx); goal <= %.0f ms: %s%s\n",
                import500.totalMs, old500, oldPerPoint, old500 / import500.totalMs, kImportGoalMs,
                verdict(import500.totalMs <= kImportGoalMs), parsed500 ? "" : " (file not read)");

    // 64 MiB: 1,000 waypoints and a 20-point route, a GPS track for the rest.
    const QString large = dir.filePath(QStringLiteral("64mib.gpx"));
    const QByteArray head = gpxWaypoints(1000, 30, 0);
    const int trackPoints = int((GpxImporter::kMaxBytes - head.size() - 64) / kTrackPoint.size());
    const QByteArray largeText = gpxWaypoints(1000, 30, trackPoints);
    writeFile(large, largeText);
    const ImportTimes import64 = importFile(*sqlite, chart, large);
    QElapsedTimer parse64;
    parse64.start();
    const bool parsed64 = GpxImporter::readFile(large).ok();
    const double oldStall64 = msSince(parse64) + 1020 * oldPerPoint;
    std::printf("storage: longest GUI-thread stall importing a %.1f MiB GPX file (1,000 waypoints, a route, a "
                "track): SQLite %.1f ms (import done in %.0f ms), INI about %.0f ms (estimated: the same read and "
                "parse on the GUI thread plus per-point writes; %.0fx); goal <= %.0f ms: %s%s\n",
                largeText.size() / 1048576.0, import64.longestStallMs, import64.totalMs, oldStall64,
                oldStall64 / import64.longestStallMs, kStallGoalMs, verdict(import64.longestStallMs <= kStallGoalMs),
                parsed64 ? "" : " (file not read)");
    return 0;
}
