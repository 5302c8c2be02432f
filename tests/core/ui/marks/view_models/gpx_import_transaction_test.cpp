// A GPX import against a real SQLite preference file: all of it is kept, or, when the database
// refuses one write, none of it (neither in the file nor in the view models); and a file named
// for import is applied only after the event loop has turned.
#include "core/data/services/marks/route_service.h"
#include "core/data/services/sharing/gpx_importer.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/ui/marks/view_models/gpx_path_import.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// Only the position and the name are set; other fields of GpxWaypoint keep their defaults. The
// name is read as UTF-8.
GpxWaypoint wp(double lat, double lon, const char* name)
{
    return GpxWaypoint{.point = GeoPoint{.lat = lat, .lon = lon}, .name = QString::fromUtf8(name)};
}

// Five waypoints and a route over two more points.
const GpxData kData{
    .waypoints = {wp(1, 1, "A"), wp(2, 2, "B"), wp(3, 3, "C"), wp(4, 4, "D"), wp(5, 5, "E")},
    .routes = {{wp(6, 6, "F"), wp(7, 7, "G")}},
};

// Takes the map's place and notes route ids and point titles in one list, so its size counts calls
// of both kinds together.
class RecordingTarget final : public GpxImportTarget {
public:
    void showImportedRoute(const MapRoute& route) override { shown << route.id; }
    void showImportedPoint(const QString& title, GeoPoint) override { shown << title; }
    QStringList shown;
};

// Member order matters here: the store opens a file inside dir, and the view models are built on
// the store, so each member comes after what it needs. Destruction runs the other way, and the
// directory is removed after the store has gone.
class GpxImportTransactionTest : public ::testing::Test {
protected:
    QString dbPath() const { return dir.filePath(QStringLiteral("preferences.db")); }

    // Makes the database refuse every write of `key` (a trigger, as a full disk or a damaged
    // page would refuse it half-way through an import).
    void refuse(const QString& key) const
    {
        // This is a second connection to the same file, because the refusal has to come from the
        // database and not from the store's code. The preferences table must exist by now, as
        // CREATE TRIGGER fails without it.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &raw), SQLITE_OK);
        // A write can reach SQLite as an insert or as an update, so each has its trigger.
        // RAISE(ABORT) undoes only the statement that failed and leaves an open transaction open,
        // so the earlier writes of an import vanish only if the import itself rolls back. The
        // trigger names are fixed, so this works once per database, and the key must hold no
        // single quote.
        const QByteArray sql = "CREATE TRIGGER refuse_insert BEFORE INSERT ON preferences WHEN NEW.key = '"
                               + key.toUtf8()
                               + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                 "CREATE TRIGGER refuse_update BEFORE UPDATE ON preferences WHEN NEW.key = '"
                               + key.toUtf8() + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        // EXPECT and not ASSERT: an early return here would skip the close below and leave the
        // connection open.
        EXPECT_EQ(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }

    // Reads what the view model holds in memory, in table order; what reached the file is checked
    // through a separate store.
    QStringList titles() const
    {
        QStringList out;
        for (const auto& [id, point] : annotations.annotations())
            out << point.title;
        return out;
    }

    QTemporaryDir dir;
    FakeClock clock;
    SqlitePreferenceStore store{dbPath(), QString(), clock};
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    AnnotationViewModel annotations{store};
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          clock};
    RecordingTarget map;
};

struct RefusalCase {
    const char* name;
    // The key the database refuses; empty: none.
    QString refusedKey;
};

// The refusals strike at different depths of kData: C has A and B before it, G is the very last
// point, and the routes key concerns the list of routes and not a point.
const RefusalCase kRefusalCases[] = {
    {"NothingRefusedAllKept", QString()},
    {"AWaypointRefusedNothingKept", MapAnnotation::idFor({3, 3})},
    {"ARoutePointRefusedNothingKept", MapAnnotation::idFor({7, 7})},
    {"TheRoutesRefusedNothingKept", RouteService::kRoutesKey},
};

class GpxImportRefusalTest : public GpxImportTransactionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(GpxImportRefusalTest, AnImportIsKeptWholeOrNotAtAll)
{
    const RefusalCase& row = GetParam();
    ASSERT_TRUE(drainPostedEvents()); // the load notifications
    // A point from before the import must outlive a refused one. It is stored before the triggers
    // exist, and its position matches none in kData.
    annotations.getOrCreateAnnotationAtPoint({10, 10}, {.title = QStringLiteral("Mine")});
    const QStringList keysBefore = store.keys();
    if (!row.refusedKey.isEmpty())
        refuse(row.refusedKey);
    QStringList offered;
    // Set after "Mine" is stored, so the list can hold only points of the import.
    annotations.onPersisted = [&](MapAnnotation p) -> QCoro::Task<> {
        offered << p.title;
        co_return;
    };
    SignalRecorder<> pointChanges(&annotations, &AnnotationViewModel::changed);
    SignalRecorder<> routeChanges(&routes, &RouteViewModel::changed);

    const Outcome<> applied = GpxImportApplier::apply(store, annotations, kData, map, routes);

    // A fresh store on the same path shows what the file holds, whatever the first store keeps in
    // memory.
    SqlitePreferenceStore reopened(dbPath(), QString(), clock);
    if (row.refusedKey.isEmpty()) {
        ASSERT_TRUE(applied) << applied.error().toStdString();
        // The route's points become annotations too: 1 already there, 5 waypoints and 2 route
        // points make 8, with the old one first.
        EXPECT_EQ(titles(), (QStringList{"Mine", "A", "B", "C", "D", "E", "F", "G"}));
        EXPECT_EQ(pointChanges.count(), 1) << "one notification for the whole import";
        EXPECT_EQ(routeChanges.count(), 1);
        EXPECT_EQ(AnnotationViewModel(reopened).annotations().size(), 8);
        EXPECT_EQ(RouteService(reopened).load().routes.size(), 1u);
        // The map is told once for the whole import, not once for each waypoint or route.
        EXPECT_EQ(map.shown.size(), 1);
        // The seven are the imported points without "Mine". They may be offered after apply has
        // returned, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return offered.size() == 7; }));
        return;
    }
    EXPECT_FALSE(applied);
    EXPECT_EQ(reopened.keys(), keysBefore) << "nothing of the import reached the file";
    EXPECT_EQ(titles(), QStringList{"Mine"});
    EXPECT_TRUE(routes.routes().isEmpty());
    EXPECT_EQ(pointChanges.count(), 0);
    EXPECT_EQ(routeChanges.count(), 0);
    EXPECT_TRUE(map.shown.isEmpty());
    // Offers can come late, as the wait in the successful case allows for, so an empty list means
    // something only after the event loop has run for a while.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(offered.isEmpty()) << "nothing offered to the team";
}

// The case name becomes part of the test name, where GoogleTest takes no spaces or punctuation;
// hence the run-together names in the table.
INSTANTIATE_TEST_SUITE_P(Imports, GpxImportRefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpxImportTransactionTest, AFileIsAppliedOnlyAfterTheEventLoopTurns)
{
    ASSERT_TRUE(drainPostedEvents());
    QFile file(dir.filePath(QStringLiteral("reef.gpx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<gpx><wpt lat="32.7" lon="-117"><name>Reef</name></wpt></gpx>)");
    file.close();
    GpxPathImport import(GpxPathImport::Screen{.store = store,
                                               .annotations = annotations,
                                               .routes = routes,
                                               .map = map,
                                               .isShown = {},
                                               .showMapTab = {},
                                               .showTooManyPoints = {}});

    // A QCoro task starts running when it is called, so importPath is already under way here. The
    // empty titles below show that it suspends before it applies anything.
    QCoro::Task<> importing = import.importPath(file.fileName());
    EXPECT_TRUE(titles().isEmpty()) << "nothing applied before the caller returns to the event loop";
    ASSERT_TRUE(finishTask(std::move(importing)));
    EXPECT_EQ(titles(), QStringList{"Reef"});
    // One key for the one point: a file without routes leaves no routes entry behind.
    EXPECT_EQ(SqlitePreferenceStore(dbPath(), QString(), clock).keys().size(), 1);
}

TEST_F(GpxImportTransactionTest, AFileWithMorePointsThanTheChartTakesIsRefusedWholeAndTheUserIsTold)
{
    ASSERT_TRUE(drainPostedEvents());
    const auto writeFile = [this](const char* name, qsizetype waypoints) {
        QByteArray text = "<gpx>";
        text.reserve(waypoints * 40 + 100);
        // Points are laid out on a grid, 1000 to a row, so that no two coincide and the count
        // cannot shrink by merging. Point 2345 gets latitude 2 * 0.01 = 0.02 and longitude 345 *
        // 0.01 = 3.45.
        for (qsizetype i = 0; i < waypoints; ++i)
            text += QStringLiteral(R"(<wpt lat="%1" lon="%2"/>)").arg(i / 1000 * 0.01).arg(i % 1000 * 0.01).toUtf8();
        text += "</gpx>";
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    int told = 0;
    GpxPathImport import(GpxPathImport::Screen{.store = store,
                                               .annotations = annotations,
                                               .routes = routes,
                                               .map = map,
                                               .isShown = {},
                                               .showMapTab = {},
                                               .showTooManyPoints = [&told] { ++told; }});

    // One point over the limit is enough to refuse the whole file; nothing is cut down to fit.
    ASSERT_TRUE(finishTask(import.importPath(writeFile("too-many.gpx", GpxImporter::kMaxPoints + 1)),
                           std::chrono::seconds(60)));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(titles().isEmpty());
    EXPECT_TRUE(SqlitePreferenceStore(dbPath(), QString(), clock).keys().isEmpty());

    // Other failures are not the user's to hear of.
    ASSERT_TRUE(finishTask(import.importPath(dir.filePath(QStringLiteral("missing.gpx")))));
    // The counter still stands at 1 from the file before, so the missing file has added no call.
    EXPECT_EQ(told, 1);
}

} // namespace
