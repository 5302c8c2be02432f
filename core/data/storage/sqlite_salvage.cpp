/*
 * Copies rows out of a damaged table by alternating two phases on one read-only connection. read()
 * steps a prepared scan and collects rows until a step fails; nextReadable() then probes higher
 * rowids with the same statement, and read() seeks to the rowid it returns. The phases are linked
 * by `from`, the rowid just after the last row read. The statements must be finalised before the
 * connection is closed.
 */
#include "core/data/storage/sqlite_salvage.h"

#include <QFile>

#include <limits>

#include <sqlite3.h>

namespace {

// The inclusive start and the rowid order let a scan resume just after the last row read.
constexpr const char* kFrom = "SELECT rowid, key, type, value FROM preferences WHERE rowid >= ?1 ORDER BY rowid";

// A prepared statement finalised however the scope is left.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { _rc = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr); }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return _rc == SQLITE_OK; }
    sqlite3_stmt* get() const { return _statement; }

    // Positions a fresh scan at the first rowid >= `from`; answers the first step's code.
    int seek(qint64 from)
    {
        // SQLite refuses to bind on a statement that was stepped and not reset, so the reset comes
        // first. Its code may repeat the previous step's failure and says nothing about this seek.
        sqlite3_reset(_statement);
        sqlite3_bind_int64(_statement, 1, from);
        return sqlite3_step(_statement);
    }

private:
    sqlite3_stmt* _statement = nullptr;
    int _rc = SQLITE_ERROR;
};

QString columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its length, so that the byte count is that of the UTF-8 form. A
    // NULL column gives a null pointer and length 0, hence an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

SqliteSalvage::Row rowOf(sqlite3_stmt* statement)
{
    SqliteSalvage::Row row{columnText(statement, 1), columnText(statement, 2), {}};
    // The type is asked before the value is fetched, because a conversion would make it undefined.
    // NULL leaves the value invalid.
    switch (sqlite3_column_type(statement, 3)) {
    case SQLITE_INTEGER:
        row.value = QVariant::fromValue(qint64(sqlite3_column_int64(statement, 3)));
        break;
    case SQLITE_FLOAT:
        row.value = sqlite3_column_double(statement, 3);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        row.value = columnText(statement, 3);
        break;
    default:
        break;
    }
    return row;
}

bool readable(int rc)
{
    // SQLITE_DONE counts as readable: no row is left from there on, and finding that out did not
    // fail.
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The first rowid after `failed` (whose read failed) from which a scan reads again; nothing when
// none does. Reads fail for every rowid whose leaf page is damaged and succeed past it, so the
// boundary is found by doubling the step until a read succeeds, then halving back.
std::optional<qint64> nextReadable(Statement& scan, qint64 failed)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 bad = failed;
    qint64 good = 0;
    bool found = false;
    for (qint64 step = 1; step > 0; step *= 2) {
        // Checked before adding, since `failed + step` must not overflow.
        if (failed > kMax - step)
            break;
        if (readable(scan.seek(failed + step))) {
            good = failed + step;
            found = true;
            break;
        }
        bad = failed + step;
        if (step > kMax / 2)
            break;
    }
    if (!found)
        return std::nullopt;
    // `bad` failed and `good` read, and each round keeps that true. If rowids 101 to 110 are
    // damaged, 102, 103, 105 and 109 fail and 117 reads; halving then tries 113, 111 and 110 and
    // ends at 111.
    while (good - bad > 1) {
        const qint64 middle = bad + (good - bad) / 2;
        if (readable(scan.seek(middle)))
            good = middle;
        else
            bad = middle;
    }
    return good;
}

std::optional<qint64> indexedCount(sqlite3* db)
{
    Statement count(db, "SELECT count(*) FROM preferences");
    if (!count.ok() || sqlite3_step(count.get()) != SQLITE_ROW)
        return std::nullopt;
    return qint64(sqlite3_column_int64(count.get(), 0));
}

} // namespace

SqliteSalvage::Result SqliteSalvage::read(const QString& path)
{
    Result result;
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close.
        result.error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return result;
    }
    {
        // This block finalises the scan before sqlite3_close(), which refuses to close while
        // statements are open.
        Statement scan(db, kFrom);
        if (!scan.ok()) {
            result.error = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            // Rowids can be negative, so the scan starts at the lowest 64-bit value.
            qint64 from = std::numeric_limits<qint64>::min();
            int rc = scan.seek(from);
            for (;;) {
                while (rc == SQLITE_ROW) {
                    result.rows.push_back(rowOf(scan.get()));
                    const qint64 rowid = sqlite3_column_int64(scan.get(), 0);
                    // No rowid can follow the largest one, and adding 1 to it would overflow.
                    if (rowid == std::numeric_limits<qint64>::max()) {
                        rc = SQLITE_DONE;
                        break;
                    }
                    from = rowid + 1;
                    rc = sqlite3_step(scan.get());
                }
                if (rc == SQLITE_DONE)
                    break;
                ++result.damagedStretches;
                const std::optional<qint64> next = nextReadable(scan, from);
                if (!next)
                    break;
                from = *next;
                // The last probe may have been a failing one, so the scan is placed anew.
                rc = scan.seek(from);
            }
            if (result.rows.empty() && result.damagedStretches > 0)
                result.error = QString::fromUtf8(sqlite3_errmsg(db));
        }
        result.indexedCount = indexedCount(db);
    }
    sqlite3_close(db);
    QFile::remove(path + QStringLiteral("-shm"));
    return result;
}
