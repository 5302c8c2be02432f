// Writes the map page text that the application builds, for the browser tests and the
// currents benchmark: map_page_dump --proxy <tile proxy base> [--set <group/key>=<value>]...
#include "core/ui/map/page/desktop_map_html.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DeploymentConfig config;
    QString proxy;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--proxy") == 0 && i + 1 < argc) {
            proxy = QString::fromUtf8(argv[++i]);
        } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
            const QString pair = QString::fromUtf8(argv[++i]);
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                std::fprintf(stderr, "map_page_dump: --set needs key=value, got %s\n", argv[i]);
                return 2;
            }
            config.set(pair.left(eq), pair.mid(eq + 1));
        } else {
            std::fprintf(stderr, "usage: map_page_dump --proxy <base> [--set key=value]...\n");
            return 2;
        }
    }
    const QByteArray html = buildDesktopMapHtml(config, proxy).toUtf8();
    std::fwrite(html.constData(), 1, static_cast<size_t>(html.size()), stdout);
    return 0;
}
