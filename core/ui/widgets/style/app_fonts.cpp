#include "core/ui/widgets/style/app_fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

#include <array>

namespace {

struct Faces {
    AppFonts::Report report;
    std::array<QByteArray, 3> icons;
};

constexpr std::array<const char*, 3> kIconFiles{":/fonts/material-icons.woff2", ":/fonts/material-icons-outlined.woff2",
                                                ":/fonts/material-icons-round.woff2"};
constexpr std::array<const char*, 4> kMonoFiles{":/fonts/roboto-mono-400.woff2", ":/fonts/roboto-mono-500.woff2",
                                                ":/fonts/roboto-mono-600.woff2", ":/fonts/roboto-mono-700.woff2"};

QByteArray readResource(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

Faces loadFaces()
{
    Faces faces;
    for (std::size_t i = 0; i < kIconFiles.size(); ++i) {
        faces.icons[i] = readResource(kIconFiles[i]);
        if (faces.icons[i].isEmpty() || !QRawFont(faces.icons[i], 24).isValid()) {
            faces.icons[i].clear();
            faces.report.missing << QString::fromLatin1(kIconFiles[i]);
        }
    }
    for (const char* path : kMonoFiles) {
        const QByteArray bytes = readResource(path);
        if (bytes.isEmpty() || QFontDatabase::addApplicationFontFromData(bytes) < 0)
            faces.report.missing << QString::fromLatin1(path);
    }
    return faces;
}

const Faces& faces()
{
    // Thread-safe once: the first caller loads, everyone else reads.
    static const Faces kFaces = loadFaces();
    return kFaces;
}

} // namespace

const AppFonts::Report& AppFonts::load()
{
    return faces().report;
}

QRawFont AppFonts::iconFace(IconFace face, double pixelSize)
{
    const QByteArray& bytes = faces().icons[static_cast<std::size_t>(face)];
    if (bytes.isEmpty())
        return {};
    // Icons are drawn at a handful of sizes; a face per size is kept so that each paint does not
    // parse the font again. Painting happens on the GUI thread, but the lock keeps this safe
    // from any thread.
    static QMutex mutex;
    static QHash<quint64, QRawFont> cache;
    const int size = qMax(1, qRound(pixelSize));
    const quint64 key = (static_cast<quint64>(face) << 32) | static_cast<quint32>(size);
    QMutexLocker lock(&mutex);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QRawFont(bytes, size, QFont::PreferNoHinting));
    return *it;
}

QString AppFonts::monoFamily()
{
    return QStringLiteral("Roboto Mono");
}
