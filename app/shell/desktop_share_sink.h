#pragma once

#include "core/data/services/sharing/share_sink.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The desktop has no share sheet: a shared file is offered in a save dialog, with its own file
// name and its MIME type's file filter, and copied where the user chooses. Cancelling is not a
// failure.
class DesktopShareSink final : public ShareSink {
public:
    // Where to save: the chosen path, or none when the user cancelled.
    struct SaveRequest {
        QString title;
        QString suggestedName;
        QString mimeType;
    };
    using PathChooser = std::function<QCoro::Task<std::optional<QString>>(SaveRequest request)>;

    // Offered for shared bytes that come without a file name.
    static inline const QString kFallbackGpxName = QStringLiteral("kelvara.gpx");

    // Asks with a save dialog over `parent`. `defaultTitle` gives the dialog's title when the
    // share has no subject (the caller's localized "Export").
    DesktopShareSink(QWidget* parent, std::function<QString()> defaultTitle);
    // Asks through `chooser` instead of a dialog.
    explicit DesktopShareSink(PathChooser chooser, std::function<QString()> defaultTitle = {});

    QCoro::Task<Outcome<>> shareFile(SharedFile file) override;
    QCoro::Task<Outcome<>> shareBytes(SharedBytes bytes) override;

    // The save dialog: opened with open() (no nested event loop) and awaited.
    static QCoro::Task<std::optional<QString>> askWithDialog(QPointer<QWidget> parent, SaveRequest request);
    // The folder the save dialog opens in: the user's documents folder (XDG) when it exists,
    // else the home folder; never the working directory.
    static QString initialFolder();

private:
    QString _title(const QString& subject) const;

    PathChooser _choose;
    std::function<QString()> _defaultTitle;
};
