#include "core/ui/marks/view_models/gpx_path_import.h"

#include "core/data/services/sharing/gpx_importer.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/utils/log_categories.h"

void GpxPathImport::importPath(const QString& path) const
{
    const Outcome<GpxData> data = GpxImporter::readFile(path);
    if (!data) {
        qCWarning(lcSharing).noquote() << QStringLiteral("GPX import failed: ") + data.error();
        return;
    }
    if (_screen.isShown && !_screen.isShown())
        return;
    if (data->isEmpty())
        return;
    if (_screen.showMapTab)
        _screen.showMapTab();
    GpxImportApplier::apply(_screen.annotations, *data, _screen.map, _screen.routes);
}
