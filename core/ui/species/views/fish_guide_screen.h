#pragma once

#include "core/ui/species/view_models/fish_guide_view_model.h"
#include "core/ui/species/views/species_productivity_preview.h"

#include <QPointer>
#include <QWidget>

class AnnotationViewModel;

// The fish guide tab: how pelagic species relate to water temperature and chlorophyll, and the
// thirteen species with their bands in the user's units and a description; with experimental
// features on, each species ends with its live habitat preview that opens the species map.
// Below a window width of 800 one scrolling column (the overview, then a card per species); from
// 800 the species list beside the chosen one's details. Built again when the language changes
// and when the window crosses the wide width; the details follow the units and the
// experimental-features switch as they change.
class FishGuideScreen final : public QWidget {
    Q_OBJECT
public:
    using ShowOnMap = SpeciesProductivityPreview::ShowOnMap;

    // The settings come from the scope above `parent`; so do the map and the own position the
    // previews read, and the marked points whose titles switch experimental features on.
    FishGuideScreen(DeploymentConfig config, ShowOnMap onShowOnMap, QWidget* parent);
    ~FishGuideScreen() override;

    static constexpr QRgb kBackground = 0xFFF9F7EF;

    int selectedIndex() const { return _selectedIndex; }
    bool isWide() const { return _wide; }
    QWidget* body() const { return _body; }
    // What a tap on the wide list's entry `index` does: the species is chosen and shown, and its
    // card counts as opened.
    void choose(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildStacked();
    QWidget* buildWide();
    QWidget* overview(QWidget* parent) const;
    QWidget* detailBody(const FishGuideEntry& entry, QWidget* parent) const;
    QWidget* detailPane(int index);

    DeploymentConfig _config;
    ShowOnMap _onShowOnMap;
    std::unique_ptr<FishGuideViewModel> _model;
    QPointer<AnnotationViewModel> _annotations;
    QList<FishGuideEntry> _entries;
    int _selectedIndex = 0;
    bool _wide = false;
    QPointer<QWidget> _body;
    QWidget* _glass = nullptr;
    QWidget* _menu = nullptr;
};
