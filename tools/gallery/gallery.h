#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// The gallery: a list of pictures, each a named view built on a page of a given size and saved
// once per language as <name>-<language>.png (en, ar, he, ja: English, the two right-to-left
// languages and one whose glyphs are taller than the Latin ones). Adding a picture is one call of
// add(); a group of pictures is one function taking the gallery (see kit_pages.cpp) listed in
// main.cpp.
class Gallery {
public:
    // Builds the picture's content on `page` (a paper-coloured window with the application's
    // scopes: theme, English texts, settings model, a distance source); `settle` runs once the
    // page is shown, for steps that need a laid-out view (opening a menu, a sheet).
    struct Picture {
        QString name;
        QSize size;
        std::function<void(QWidget* page)> build;
        std::function<void(QWidget* page)> settle;
        // The catalogue language of the page ("en", "ar", "ja", ...); right-to-left languages
        // lay the page out from the right.
        QString language = QStringLiteral("en");
    };

    static const QStringList& languages();

    // The picture in every language of languages(): <name>-en, <name>-ar, <name>-he, <name>-ja.
    void add(const QString& name, QSize size, const std::function<void(QWidget* page)>& build,
             const std::function<void(QWidget* page)>& settle = {});

    // Renders every picture whose name contains `filter` (all when empty) into `outputDir`;
    // answers the number written, or -1 when one failed.
    int renderAll(const QString& outputDir, const QString& filter) const;

private:
    std::vector<Picture> _pictures;
};

// The groups of pictures; each lives in its own file.
void addKitPages(Gallery& gallery);
void addChartPages(Gallery& gallery);
void addPickerPages(Gallery& gallery);
void addGuidePages(Gallery& gallery);
void addRangeMaskPages(Gallery& gallery);
void addSettingsPages(Gallery& gallery);
void addVesselPages(Gallery& gallery);
void addInfoPages(Gallery& gallery);
void addSettingsSectionPages(Gallery& gallery);
void addPointPages(Gallery& gallery);

class AccountViewModel;
class InstrumentsViewModel;
// Demo inputs several groups show, kept for the gallery's life: an account signed in to two
// plans (over the tests' in-process identity provider and team backend) and the instruments with
// two sources, one connected to a loopback feed.
AccountViewModel& gallerySignedInAccount();
InstrumentsViewModel& galleryInstruments();
