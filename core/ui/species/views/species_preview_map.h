#pragma once

#include "core/ui/map/page/species_preview_page.h"

#include <QWidget>

#include <functional>

// Where a species preview's page is drawn: the desktop's web view in the program, something
// plainer where there is none. It takes no pointer input.
class SpeciesPreviewMap : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<SpeciesPreviewMap*(const DeploymentConfig& config, QWidget* parent)>;

    explicit SpeciesPreviewMap(QWidget* parent = nullptr);

    // Loads `page` unless the page last loaded had the same key.
    void showPage(const SpeciesPreviewPage& page);
    // How many pages were loaded.
    int loads() const { return _loads; }

    // How previews make their map (the program installs the web view); none: a dark, empty view.
    static void installBuilder(Builder builder);
    static SpeciesPreviewMap* create(const DeploymentConfig& config, QWidget* parent);

protected:
    virtual void load(const SpeciesPreviewPage& page) = 0;

private:
    QString _lastKey;
    int _loads = 0;
};
