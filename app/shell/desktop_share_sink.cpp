#include "app/shell/desktop_share_sink.h"

#include "core/utils/async/await_started.h"
#include "core/utils/one_event.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Outcome<> writeTo(const QString& target, const QByteArray& bytes)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Failure{QStringLiteral("cannot write %1: %2").arg(target, file.errorString())};
    return Outcome<>::success();
}

} // namespace

DesktopShareSink::DesktopShareSink(QWidget* parent, std::function<QString()> defaultTitle)
    : _choose(
        [window = QPointer<QWidget>(parent)](SaveRequest request) { return askWithDialog(window, std::move(request)); })
    , _defaultTitle(std::move(defaultTitle))
{
}

DesktopShareSink::DesktopShareSink(PathChooser chooser, std::function<QString()> defaultTitle)
    : _choose(std::move(chooser)), _defaultTitle(std::move(defaultTitle))
{
}

QString DesktopShareSink::_title(const QString& subject) const
{
    if (!subject.isEmpty())
        return subject;
    return _defaultTitle ? _defaultTitle() : QString();
}

QCoro::Task<Outcome<>> DesktopShareSink::shareFile(SharedFile file)
{
    QFile source(file.path);
    if (!source.open(QIODevice::ReadOnly))
        co_return Failure{QStringLiteral("cannot read %1: %2").arg(file.path, source.errorString())};
    const QByteArray bytes = source.readAll();
    SaveRequest request{.title = _title(file.subject),
                        .suggestedName = QFileInfo(file.path).fileName(),
                        .mimeType = file.mimeType};
    QCoro::Task<std::optional<QString>> asking = _choose(std::move(request));
    const std::optional<QString> target = co_await Async::awaitStarted(asking);
    if (!target)
        co_return Outcome<>::success();
    co_return writeTo(*target, bytes);
}

QCoro::Task<Outcome<>> DesktopShareSink::shareBytes(SharedBytes shared)
{
    const QByteArray bytes = std::move(shared.bytes);
    SaveRequest request{.title = _title({}),
                        .suggestedName = shared.fileName.isEmpty() ? kFallbackGpxName : shared.fileName,
                        .mimeType = shared.mimeType};
    QCoro::Task<std::optional<QString>> asking = _choose(std::move(request));
    const std::optional<QString> target = co_await Async::awaitStarted(asking);
    if (!target)
        co_return Outcome<>::success();
    co_return writeTo(*target, bytes);
}

QString DesktopShareSink::initialFolder()
{
    // The documents location is named whether or not the folder exists; a dialog given a folder
    // that does not exist opens in the working directory.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> DesktopShareSink::askWithDialog(QPointer<QWidget> parent, SaveRequest request)
{
    const QString folder = initialFolder();
    // Not deleted on close: a dialog gone before its finished() reached us would leave this
    // flow waiting for ever. It goes after the answer is read, or with its parent.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, request.title, QDir(folder).filePath(request.suggestedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.mimeType.isEmpty())
        dialog->setMimeTypeFilters({request.mimeType});
    dialog->setDefaultSuffix(QFileInfo(request.suggestedName).suffix());
    dialog->selectFile(request.suggestedName);

    OneEvent answered;
    std::optional<QString> chosen;
    const QMetaObject::Connection finished = QObject::connect(dialog, &QDialog::finished, [&](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            chosen = dialog->selectedFiles().constFirst();
        answered.fire();
    });
    const QMetaObject::Connection destroyed = QObject::connect(dialog, &QObject::destroyed, [&] { answered.fire(); });
    dialog->open();
    co_await answered.wait();
    QObject::disconnect(finished);
    QObject::disconnect(destroyed);
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}
