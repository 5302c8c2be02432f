#pragma once

#include <QString>

#include <functional>

class AnnotationViewModel;
class GpxImportTarget;
class RouteViewModel;

// The chart screen's import of one GPX file (from the command line, a later launch or a drop):
// read and parse the file, and when the screen is still shown and the file holds points or
// routes, bring the map tab forward and apply them (GpxImportApplier). Any failure is written to
// the debug log as "GPX import failed: " with the error and changes nothing; the user sees no
// message.
class GpxPathImport {
public:
    struct Screen {
        AnnotationViewModel& annotations;
        RouteViewModel& routes;
        GpxImportTarget& map;
        // The screen still exists; an import that finds it gone stops.
        std::function<bool()> isShown;
        // Selects the map tab when another tab is open.
        std::function<void()> showMapTab;
    };

    explicit GpxPathImport(Screen screen) : _screen(std::move(screen)) {}

    void importPath(const QString& path) const;

private:
    Screen _screen;
};
