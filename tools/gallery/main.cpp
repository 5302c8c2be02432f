#include "gallery.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

// kelvara_gallery [--out DIR] [--only TEXT]: renders every picture (or those whose name
// contains TEXT) to DIR/<name>.png on the offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir"),
                      QStringLiteral("build/gallery")});
    parser.addOption(
        {QStringLiteral("only"), QStringLiteral("Only pictures whose name contains this."), QStringLiteral("text")});
    parser.process(app);

    Gallery gallery;
    addKitPages(gallery);
    addChartPages(gallery);
    addPickerPages(gallery);
    addGuidePages(gallery);
    addRangeMaskPages(gallery);
    addSettingsPages(gallery);
    addVesselPages(gallery);
    addInfoPages(gallery);
    addSettingsSectionPages(gallery);
    addPointPages(gallery);
    // Screens and sheets add their groups here, one line each.

    const int written = gallery.renderAll(parser.value(QStringLiteral("out")), parser.value(QStringLiteral("only")));
    if (written < 0)
        return 1;
    if (written == 0) {
        std::fprintf(stderr, "gallery: no picture matched\n");
        return 1;
    }
    return 0;
}
