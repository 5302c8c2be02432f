#pragma once

#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QString>

// Makes the text a view shows for a position, in the user's coordinate format. The application
// provides one in the view tree's ServiceScope (over the settings model); views that show
// coordinates look it up there, so they need not know where the format is kept. It announces
// `formatChanged` whenever its texts may have changed, so a view can show the new form at once.
class CoordinateFormatter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString format(GeoPoint point) const = 0;

signals:
    void formatChanged();
};
