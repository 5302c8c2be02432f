#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "core/data/services/sharing/gpx_data.h"
#include "core/utils/outcome.h"

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class AnnotationViewModel;
class GpxImportTarget;
class PreferenceStore;
class RouteViewModel;

// The chart screen's import of one GPX file (from the command line, a later launch or a drop):
// read and parse the file, and when the screen is still shown and the file holds points or
// routes, bring the map tab forward and apply them (GpxImportApplier: one transaction, all or
// nothing). Any failure is written to the debug log as "GPX import failed: " with the error and
// changes nothing; the user sees no message.
//
// Reading and parsing run on a worker thread of the import's own, so a large file never holds
// up the window; only applying the points runs on the GUI thread, after the event loop has
// turned (so a file named on the command line is applied after the window is shown).
class GpxPathImport : public QObject {
    Q_OBJECT
public:
    struct Screen {
        PreferenceStore& store;
        AnnotationViewModel& annotations;
        RouteViewModel& routes;
        GpxImportTarget& map;
        // The screen still exists; an import that finds it gone stops.
        std::function<bool()> isShown;
        // Selects the map tab when another tab is open.
        std::function<void()> showMapTab;
        // Reads and parses one file on a reader thread; empty: GpxImporter::readFile.
        std::function<Outcome<GpxData>(const QString& path)> read;
        // Tells the user that a file was refused for holding more than GpxImporter::kMaxPoints
        // points.
        std::function<void()> showTooManyPoints;
    };

    // How long closing waits for a file still being read before it lets the reader go.
    static constexpr std::chrono::milliseconds kCloseWait{200};

    // The screen's objects must outlive the import.
    explicit GpxPathImport(Screen screen, QObject* parent = nullptr);
    // Waits at most kCloseWait for a file being read; its result is dropped. A reader still busy
    // then (stuck in a hung file system) is left to finish on its own: closing never waits on it.
    ~GpxPathImport() override;

    // Completes once the file is applied or given up.
    QCoro::Task<> importPath(QString path);

private:
    Screen _screen;
    // Owned; given up (not deleted) when a reader does not finish in time at close, since
    // deleting a pool waits for its threads.
    std::unique_ptr<QThreadPool> _readers;
};
