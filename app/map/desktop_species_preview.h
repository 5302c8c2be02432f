#pragma once

#include "core/ui/species/views/species_preview_map.h"

class QWebEngineProfile;
class QWebEngineView;

// A species preview's map in the desktop's web view: the preview page, loaded with the local
// tile proxy as its origin, on the page's dark background; it takes no pointer input.
class DesktopSpeciesPreview final : public SpeciesPreviewMap {
    Q_OBJECT
public:
    // `profile`: the web engine's profile (none: Qt's default).
    DesktopSpeciesPreview(DeploymentConfig config, QWebEngineProfile* profile, QWidget* parent);

protected:
    void load(const SpeciesPreviewPage& page) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DeploymentConfig _config;
    QWebEngineView* _view;
};
