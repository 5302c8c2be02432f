#pragma once

#include "core/ui/marks/view_models/point_sheet_state.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AnnotationViewModel;
class DismissibleBottomSheet;
class EditableTitleField;
class RouteViewModel;
class SheetHeader;
class TimerSource;
class WeatherListView;

// The point sheet: while a marked point is selected and its sheet is shown (or closing on
// request), a draggable sheet with the point's title (editable for own points), its coordinates
// (editable for own points) with the live distance and direction, the actions share, delete,
// measure and NAVIGATE, and the marine forecast below. It fills the map area but takes the
// pointer only where the sheet is; elsewhere the map does.
//
// The sheet opens to its header, fetches the forecast once open, and rises to 0.45 of the
// area when a forecast arrives (at most 0.6 of it without one, 0.92 with one). When the user
// closes it, the selection is cleared and an application review may be asked for.
class PointDetailsSheet final : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The forecast services; none: no forecast.
        std::optional<WeatherEndpoints> weather;
        PointSheetState::Hooks hooks;
        TimerSource& timers;
    };

    // The view models and the timers must outlive the view; `area` is the map area.
    PointDetailsSheet(AnnotationViewModel& annotations, RouteViewModel& routes, Environment environment, QWidget* area);
    ~PointDetailsSheet() override;

    // The sheet now shown, or none.
    DismissibleBottomSheet* sheet() const;
    PointSheetState* state() const { return _state; }
    SheetHeader* header() const { return _header; }
    EditableTitleField* titleField() const { return _title; }
    WeatherListView* weatherList() const { return _weatherList; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void open(const MapAnnotation& point);
    void close();
    void updateFromState();
    void updateMask();
    QWidget* makeControlBar();

    AnnotationViewModel& _annotations;
    RouteViewModel& _routes;
    Environment _environment;
    QPointer<QWidget> _area;
    QPointer<DismissibleBottomSheet> _sheet;
    PointSheetState* _state = nullptr;
    SheetHeader* _header = nullptr;
    EditableTitleField* _title = nullptr;
    WeatherListView* _weatherList = nullptr;
};
