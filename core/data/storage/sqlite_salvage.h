#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// Reads what can still be read of a damaged preferences database, row by row.
//
// SQLite stops a scan at the first damaged page. Here the table is read in rowid order; where a
// read fails, the next rowid whose page can be read is looked for (by doubling steps, then by
// halving back to the first one that reads), and the scan goes on from there. A damaged leaf
// page costs its own rows only, a damaged overflow page the one row it belongs to. Nothing is
// written to the damaged file (it is opened read-only; the shared-memory index SQLite creates
// beside it is removed afterwards).
//
// The system's SQLite (3.40) ships the recovery extension only inside its shell, not in the
// library, so this reads through the ordinary query interface.
class SqliteSalvage {
public:
    struct Row {
        QString key;
        QString type;
        QVariant value; // qint64, double or text; invalid for NULL
    };

    struct Result {
        std::vector<Row> rows;
        // Stretches of rowids that could not be read.
        int damagedStretches = 0;
        // The row count the key index gives, when it can still be read.
        std::optional<qint64> indexedCount;
        // Why nothing at all could be read (the file header or the table's root is gone).
        QString error;
    };

    // The rows of the table `preferences(key, type, value)` in the database at `path`.
    static Result read(const QString& path);
};
