#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class EditableCoordinateText;
class SettingsViewModel;
class StyledText;
class TextStream;

// The coordinates row of a sheet header: on paper with a light border, the coordinates in
// the user's format (typed over to move the point when `onEdit` is given) and, at the other
// end, the live distance text ("-" until the first arrives). It follows the settings model
// found in the view tree, so a new coordinate format shows at once.
class MetadataRow : public QWidget {
    Q_OBJECT
public:
    using OnEdit = std::function<void(double latitude, double longitude)>;

    MetadataRow(double latitude, double longitude, TextStream* distanceStream, OnEdit onEdit, QWidget* parent = nullptr);

    void setPosition(double latitude, double longitude);
    void setDistanceStream(TextStream* stream);
    EditableCoordinateText* coordinates() const { return _coordinates; }
    StyledText* distance() const { return _distance; }
    // The coordinates text for the current settings.
    QString coordinatesText() const;
    // What the coordinates field does with a typed text: true when it was a position in range
    // (and onEdit was called with it).
    bool submit(const QString& typed);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void bindSettings();
    void refresh();

    double _latitude;
    double _longitude;
    OnEdit _onEdit;
    QPointer<SettingsViewModel> _settings;
    QPointer<TextStream> _stream;
    QMetaObject::Connection _streamConnection;
    EditableCoordinateText* _coordinates;
    StyledText* _distance;
};
