// Sharing on the desktop: the save dialog offers the shared file's name and type, and the file
// lands where the user chose; cancelling is no failure.
#include "app/shell/desktop_share_sink.h"

#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(DesktopShareSinkTest, SavesWhereTheUserChooses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shared = writeFile(folder, QStringLiteral("kelvara-route.gpx"), "<gpx/>\n");

    std::vector<DesktopShareSink::SaveRequest> asked;
    std::optional<QString> answer;
    DesktopShareSink sink(
        [&](DesktopShareSink::SaveRequest request) -> QCoro::Task<std::optional<QString>> {
            asked.push_back(request);
            co_return std::optional<QString>(answer);
        },
        [] { return QStringLiteral("Export"); });

    // Cancelled: nothing written, and no failure.
    const auto cancelled = finishTask(sink.shareFile(SharedFile{.path = shared,
                                                                .mimeType = QStringLiteral("application/gpx+xml"),
                                                                .text = QStringLiteral("Share Route"),
                                                                .subject = QStringLiteral("Share Route")}));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(*cancelled);

    answer = folder.filePath(QStringLiteral("chosen.gpx"));
    const auto saved = finishTask(
        sink.shareFile(SharedFile{.path = shared, .mimeType = QStringLiteral("application/gpx+xml")}));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(*saved) << saved->error().toStdString();
    EXPECT_EQ(readAll(*answer), "<gpx/>\n");

    answer = folder.filePath(QStringLiteral("points.gpx"));
    const auto bytes = finishTask(sink.shareBytes(
        SharedBytes{.bytes = "<gpx>points</gpx>\n", .mimeType = QStringLiteral("application/gpx+xml")}));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes);
    EXPECT_EQ(readAll(*answer), "<gpx>points</gpx>\n");

    answer = folder.filePath(QStringLiteral("no/such/folder/x.gpx"));
    const auto unwritable = finishTask(
        sink.shareBytes(SharedBytes{.bytes = "x", .mimeType = QStringLiteral("application/gpx+xml")}));
    ASSERT_TRUE(unwritable.has_value());
    EXPECT_FALSE(*unwritable);

    const auto missing = finishTask(sink.shareFile(SharedFile{.path = folder.filePath(QStringLiteral("gone.gpx"))}));
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(*missing);

    ASSERT_EQ(asked.size(), 4u); // the missing file is not offered
    EXPECT_EQ(asked[0].title, QStringLiteral("Share Route"));
    EXPECT_EQ(asked[0].suggestedName, QStringLiteral("kelvara-route.gpx"));
    EXPECT_EQ(asked[0].mimeType, QStringLiteral("application/gpx+xml"));
    EXPECT_EQ(asked[1].title, QStringLiteral("Export"));
    EXPECT_EQ(asked[2].suggestedName, QStringLiteral("kelvara.gpx"));

    // Bytes with a name of their own are offered under it.
    answer.reset();
    ASSERT_TRUE(finishTask(sink.shareBytes(SharedBytes{.bytes = "x",
                                                       .mimeType = QStringLiteral("application/gpx+xml"),
                                                       .fileName = QStringLiteral("kelvara-points.gpx")}))
                    .has_value());
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[4].suggestedName, QStringLiteral("kelvara-points.gpx"));
}

TEST(DesktopShareSinkTest, TheSaveDialogOpensInTheDocumentsFolderOrElseAtHome)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    // A home without a documents folder; the working directory is elsewhere.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    ASSERT_NE(QDir::currentPath(), home.path());
    const QString shared = writeFile(home, QStringLiteral("kelvara-waypoint.gpx"), "<gpx/>\n");
    auto window = std::make_unique<QWidget>();
    DesktopShareSink sink(window.get(), [] { return QStringLiteral("Export"); });
    const auto folderOfDialog = [&] {
        const auto result = startTask(
            sink.shareFile(SharedFile{.path = shared, .mimeType = QStringLiteral("application/gpx+xml")}));
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (QFileDialog* d : window->findChildren<QFileDialog*>()) {
                if (d->isVisible())
                    dialog = d;
            }
            return dialog != nullptr;
        }));
        const QString folder = dialog ? QDir(dialog->directory()).canonicalPath() : QString();
        if (dialog)
            QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
        return folder;
    };
    EXPECT_EQ(folderOfDialog(), QDir(home.path()).canonicalPath()) << "no documents folder: home";
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(folderOfDialog(), QDir(home.filePath(QStringLiteral("Documents"))).canonicalPath());
}

TEST(DesktopShareSinkTest, TheSaveDialogOffersTheFileNameAndType)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shared = writeFile(folder, QStringLiteral("kelvara-waypoint.gpx"), "<gpx>one</gpx>\n");
    auto window = std::make_unique<QWidget>();
    DesktopShareSink sink(window.get(), [] { return QStringLiteral("Export"); });
    const auto result = startTask(sink.shareFile(SharedFile{.path = shared,
                                                            .mimeType = QStringLiteral("application/gpx+xml"),
                                                            .subject = QStringLiteral("Share Waypoint")}));

    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Share Waypoint"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->nameFilters().join(u' ').contains(QStringLiteral("*.gpx")))
        << dialog->nameFilters().join(u';').toStdString();
    EXPECT_EQ(dialog->selectedFiles().value(0).section(u'/', -1), QStringLiteral("kelvara-waypoint.gpx"));
    EXPECT_FALSE(result->has_value()); // waits for the user

    const QString target = folder.filePath(QStringLiteral("saved-here.gpx"));
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result) << (*result)->error().toStdString();
    EXPECT_EQ(readAll(target), "<gpx>one</gpx>\n");

    // A window that closes under an open dialog ends the share as cancelled.
    const auto second = startTask(
        sink.shareFile(SharedFile{.path = shared, .mimeType = QStringLiteral("application/gpx+xml")}));
    ASSERT_TRUE(waitUntil([&] {
        const QList<QFileDialog*> open = window->findChildren<QFileDialog*>();
        return std::any_of(open.begin(), open.end(), [](QFileDialog* d) { return d->isVisible(); });
    }));
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_TRUE(**second);
}

} // namespace
