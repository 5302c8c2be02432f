#pragma once

#include "core/ui/map/page/species_preview_page.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/ui/species/view_models/fish_guide_view_model.h"
#include "core/utils/deployment_config.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MapViewModel;
class SpeciesPreviewMap;

// A species' live habitat preview in the fish guide: a small still world map around the user's
// position with the species' productivity for the chart's date over the bathymetry, and a badge
// that opens the species map. Until a position and the tile proxy are known it is a dark card
// with a spinner. A click on either opens the species map (at the position when known).
//
// One live map serves all previews, and it moves only when the user opens a preview: the preview
// opened last holds it and follows the map view model's changes; one opened earlier keeps a
// still picture of its map (or its dark card with the badge) until it is opened again.
class SpeciesProductivityPreview final : public QWidget {
    Q_OBJECT
public:
    using ShowOnMap = std::function<void(const SpeciesMapTransition&)>;

    SpeciesProductivityPreview(const FishGuideEntry& species, ShowOnMap onShowOnMap, DeploymentConfig config,
                               QWidget* parent);
    ~SpeciesProductivityPreview() override;

    static constexpr double kAspectRatio = 2.4;

    std::optional<GeoPoint> position() const { return _position; }
    // The page the map shows now; nothing while the placeholder shows.
    std::optional<SpeciesPreviewPage> page() const;
    // The live map, held by the preview opened last; nullptr in the others.
    SpeciesPreviewMap* map() const { return _map; }
    // The picture of its map kept by a preview that handed the live map on.
    const QPixmap& still() const { return _still; }
    // The spinner placeholder, while the position or the proxy is unknown.
    bool showsPlaceholder() const { return !_badge; }

    // The productivity tiles of the species `fishId` ("bigeye") for the day of `date` through the
    // proxy at `proxyBase`, its preset habitat drawn visually.
    static QString productivityUrl(const DeploymentConfig& config, const QString& proxyBase, const QString& fishId,
                                   const QDateTime& date);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void loadPosition();
    void setPosition(GeoPoint position);
    void refresh();
    // Deletes the live map; `keepStill` keeps a picture of it to show instead.
    void dropMap(bool keepStill);

    FishId _fishId;
    QString _fishIdName;
    QString _speciesName;
    ShowOnMap _onShowOnMap;
    DeploymentConfig _config;
    QPointer<MapViewModel> _mapModel;
    std::optional<GeoPoint> _position;
    int _requests = 0;
    bool _askedPosition = false;
    SpeciesPreviewMap* _map = nullptr;
    QPixmap _still;
    QWidget* _badge = nullptr;
    QWidget* _spinner = nullptr;
};
