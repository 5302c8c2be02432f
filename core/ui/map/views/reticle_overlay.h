#pragma once

#include <QWidget>

#include <optional>

class EditableCoordinateText;
class MapViewModel;
class ReticleViewModel;
class SettingsViewModel;
class StyledText;
struct ReticleState;

// The crosshair readout over the map: thin crosshair lines through the last hovered point (never
// taking pointer events), and at the left edge a column of tabs with latitude, longitude, depth
// and the data value under the reticle. The coordinate tabs accept typed coordinates and move the
// map there. The column fades in between zoom 3 and 4.5 and is absent on the globe view.
class ReticleOverlay final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCrosshairGap = 55; // pixels, unscaled

    ReticleOverlay(ReticleViewModel& reticle, SettingsViewModel& settings, MapViewModel& map, QWidget* stack);
    ~ReticleOverlay() override;

    // Opacity of the tab column at a zoom: 0 up to 3, rising to 1 at 4.5.
    static double opacityForZoom(double zoom);
    // A typed coordinate: false (rejected) when it does not parse or the position is unknown;
    // otherwise the map pans there keeping the other coordinate, and true.
    static bool submitCoordinate(MapViewModel& map, const ReticleState& state, const QString& text, bool isLatitude);

    // The tab column (a sibling above the map, absent at low zoom), and its parts for tests.
    QWidget* column() const { return _column; }
    EditableCoordinateText* latitudeField() const { return _latField; }
    EditableCoordinateText* longitudeField() const { return _lonField; }
    QStringList tabTexts() const;
    double columnOpacity() const { return _opacity; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void placeColumn();

    ReticleViewModel& _reticle;
    SettingsViewModel& _settings;
    MapViewModel& _map;
    QWidget* _column;
    QList<QWidget*> _tabs;
    QList<StyledText*> _labels;
    EditableCoordinateText* _latField = nullptr;
    EditableCoordinateText* _lonField = nullptr;
    QList<StyledText*> _values;
    double _opacity = 0;
};
