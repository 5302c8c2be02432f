#include "core/ui/marks/view_models/gpx_path_import.h"

#include "core/data/services/sharing/gpx_importer.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/utils/async/next_turn.h"
#include "core/utils/log_categories.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

// Files read at once; more wait for a reader.
constexpr int kReaders = 2;

} // namespace

GpxPathImport::GpxPathImport(Screen screen, QObject* parent)
    : QObject(parent), _screen(std::move(screen)), _readers(std::make_unique<QThreadPool>())
{
    if (!_screen.read)
        _screen.read = [](const QString& path) { return GpxImporter::readFile(path); };
    _readers->setMaxThreadCount(kReaders);
    _readers->setExpiryTimeout(5000);
}

GpxPathImport::~GpxPathImport()
{
    if (_readers->waitForDone(int(kCloseWait.count())))
        return;
    // The reader holds only copies (the path and the read function), so it may outlive us; its
    // pool is let go, because deleting it would wait for the reader however long it is stuck.
    qCWarning(lcSharing) << "A GPX file is still being read at close; not waiting for it";
    _readers->setExpiryTimeout(0);
    (void)_readers.release();
}

QCoro::Task<> GpxPathImport::importPath(QString path)
{
    QPointer<GpxPathImport> self(this);
    QFuture<Outcome<GpxData>> reading = QtConcurrent::run(_readers.get(),
                                                          [path, read = _screen.read] { return read(path); });
    // However fast the file is read, the points are applied from the event loop, after the
    // caller's own work (the window is shown before a file named on the command line lands).
    Async::NextTurn turn;
    co_await turn;
    if (!self)
        co_return;
    const Outcome<GpxData> data = co_await reading;
    if (!self)
        co_return;
    if (!data) {
        qCWarning(lcSharing).noquote() << QStringLiteral("GPX import failed: ") + data.error();
        if (GpxImporter::isPointLimitFailure(data.error()) && _screen.showTooManyPoints)
            _screen.showTooManyPoints();
        co_return;
    }
    if (_screen.isShown && !_screen.isShown())
        co_return;
    if (data->isEmpty())
        co_return;
    if (_screen.showMapTab)
        _screen.showMapTab();
    const Outcome<> applied = GpxImportApplier::apply(_screen.store, _screen.annotations, *data, _screen.map,
                                                      _screen.routes);
    if (!applied)
        qCWarning(lcSharing).noquote() << QStringLiteral("GPX import failed: ") + applied.error();
}
