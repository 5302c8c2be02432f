/*
 * Shows the selected point in a bottom sheet and keeps the two in step. Each change of the
 * annotations view model runs rebuild(), which opens a sheet, hands the new point to the open one,
 * or closes it. A PointSheetState made for each opening carries the user's actions and the
 * forecast, and its own signal updates the widgets through updateFromState(). The view covers the
 * whole area, so a mask that follows the sheet decides where it takes the pointer. Sheet, state
 * and widget pointers are set together in open() and cleared together in close().
 */
#include "core/ui/marks/views/point_details_sheet.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/views/weather_list_view.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/editable_title_field.h"
#include "core/ui/widgets/controls/primary_action_button.h"
#include "core/ui/widgets/controls/secondary_action_button.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "core/ui/widgets/sheets/metadata_row.h"
#include "core/ui/widgets/sheets/sheet_container.h"
#include "core/ui/widgets/sheets/sheet_header.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QRegion>

#include <cmath>
#include <utility>

namespace {

// Where the header's coordinates and distance stand on the screen, and which way the
// coordinates are aligned, for tests of the running program (they swap ends in a right-to-left
// language).
void reportMetadataRow(const QWidget& header)
{
    const auto* row = header.findChild<MetadataRow*>();
    if (!row)
        return;
    const QWidget* coordinates = row->coordinates();
    const QWidget* distance = row->distance();
    // Both rectangles are in screen coordinates, so they can be compared although the widgets may
    // have different parents. QRect::right() is left + width - 1: a label at x 16 that is 100 wide
    // is reported as 16-115.
    const QRect c(coordinates->mapToGlobal(QPoint(0, 0)), coordinates->size());
    const QRect d(distance->mapToGlobal(QPoint(0, 0)), distance->size());
    const bool right = row->coordinates()->alignment() & Qt::AlignRight;
    qCDebug(lcMarks).noquote() << QStringLiteral("Point sheet: coordinates at x %1-%2 aligned %3, distance at x %4-%5")
                                      .arg(c.left())
                                      .arg(c.right())
                                      .arg(right ? QStringLiteral("right") : QStringLiteral("left"))
                                      .arg(d.left())
                                      .arg(d.right());
}

int px(double v)
{
    // Rounds to the nearest pixel, halves away from zero: 7.5 gives 8, where the cast alone would
    // cut it to 7.
    return static_cast<int>(std::lround(v));
}

// Shares of the area's height: in an area 800 high the sheet may reach 480 without a forecast and
// 736 with one, and the preview stands at 360.
constexpr double kMaxSizeWithoutReport = 0.6;
constexpr double kMaxSizeWithReport = 0.92;
constexpr double kPreviewSize = 0.45;

// The opened sheet's forecast, for a state that may be gone by then. A plain function, so that
// nothing it reads lives in a closure that can go while it waits.
QCoro::Task<> fetchWeatherOf(QPointer<PointSheetState> state)
{
    // The state is checked before the fetch begins and is not touched again here after the wait.
    if (!state)
        co_return;
    QCoro::Task<> fetching = state->fetchWeather();
    co_await std::move(fetching);
}

} // namespace

PointDetailsSheet::PointDetailsSheet(AnnotationViewModel& annotations, RouteViewModel& routes, Environment environment,
                                     QWidget* area)
    : QWidget(area), _annotations(annotations), _routes(routes), _environment(std::move(environment)), _area(area)
{
    setObjectName(QStringLiteral("PointDetailsSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (area) {
        // The filter reports later size changes only, so the present size is taken over by hand on
        // the next line.
        area->installEventFilter(this);
        setGeometry(area->rect());
    }
    // Must come before the first rebuild(), which shows the view again when a point is already
    // selected; in the other order an open sheet would be hidden.
    hide();
    connect(&_annotations, &AnnotationViewModel::changed, this, &PointDetailsSheet::rebuild);
    rebuild();
}

PointDetailsSheet::~PointDetailsSheet() = default;

DismissibleBottomSheet* PointDetailsSheet::sheet() const
{
    return _sheet;
}

void PointDetailsSheet::rebuild()
{
    const std::optional<MapAnnotation>& selected = _annotations.selectedAnnotation();
    // A requested dismissal keeps the sheet alive although showSheet() is already false, so that
    // it can finish closing by itself. Only when neither holds, or nothing is selected, is it
    // taken down here.
    if (!selected || (!_annotations.showSheet() && !_annotations.dismissSheetRequested())) {
        close();
        return;
    }
    // A point of the other kind (own or team) needs a header of its own.
    if (_sheet && _state && _state->isTeamPoint() != selected->isTeamPoint())
        close();
    // Also reached right after the close() above, which clears _sheet, so a switch between an own
    // and a team point opens the new sheet in the same pass.
    if (!_sheet) {
        open(*selected);
        return;
    }
    // Choosing another point of the same kind reuses the open sheet and its state.
    _state->setPoint(*selected);
    _sheet->setDismissRequested(_annotations.dismissSheetRequested());
}

void PointDetailsSheet::open(const MapAnnotation& point)
{
    // Made before the widgets because their callbacks, and those of makeControlBar(), capture it.
    // Should it signal before the sheet exists, updateFromState() returns at once.
    _state = new PointSheetState(point, _annotations, _routes, _environment.weather, _environment.hooks,
                                 _environment.timers, this);
    connect(_state, &PointSheetState::changed, this, &PointDetailsSheet::updateFromState);
    const bool team = point.isTeamPoint();
    const AppLocalizations* texts = AppLocalizations::of(this);
    // The callbacks capture the object itself, not the _state member: close() sets the member to
    // null while a button's call may still be running, but the object lives on until the event
    // loop deletes it.
    PointSheetState* state = _state;
    _title = new EditableTitleField(
        point.title, [state](const QString& title) { state->submitTitle(title); },
        texts ? std::optional<QString>(texts->pointNameHint()) : std::nullopt, team);
    _title->setObjectName(QStringLiteral("PointTitle"));
    _title->setAccessibleName(point.title);
    // Stays empty for a team point, so the header gets no callback for editing the coordinates.
    SheetHeader::OnCoordinatesEdited onEdit;
    if (!team)
        onEdit = [state](GeoPoint position) { detach(state->editCoordinates(position), QStringLiteral("point move")); };
    _header = new SheetHeader(point.point, _title, makeControlBar(), std::move(onEdit));
    _weatherList = new WeatherListView;
    _weatherList->setState(false, std::nullopt);

    DismissibleBottomSheet::Options options;
    options.header = _header;
    options.slivers = {_weatherList};
    // Clearing the selection makes the view model signal a change, and rebuild() then finds
    // nothing selected and calls close(). The sheet is therefore never torn down directly from
    // here.
    options.onDismiss = [annotations = &_annotations] { annotations->clearSelection(); };
    options.onClosedByUser = [] { PointSheetState::closedByUser(); };
    // Guarded, because the sheet and its widgets may be gone by the time onOpened runs.
    QPointer<QWidget> measure = _header->findChild<QWidget*>(QStringLiteral("PointMeasureButton"));
    QPointer<QWidget> header = _header;
    options.onOpened = [guard = QPointer<PointSheetState>(_state), measure, header] {
        // Where the measure action is on the screen and how far below the sheet's top edge, for
        // tests of the running program (the sheet rises later when a forecast arrives).
        if (measure && header) {
            const QPoint at = measure->mapToGlobal(measure->rect().center());
            // The distance from the header's top edge to the middle of the button: a button
            // centred at y 640 under a header starting at 560 gives 80.
            const int below = at.y() - header->mapToGlobal(QPoint(0, 0)).y();
            qCDebug(lcMarks).noquote() << QStringLiteral("Point sheet: opened; measure at %1,%2, %3 below the top")
                                              .arg(at.x())
                                              .arg(at.y())
                                              .arg(below);
        }
        if (header)
            reportMetadataRow(*header);
        return fetchWeatherOf(guard);
    };
    // The limits for a sheet without a forecast; updateFromState() raises them when a report
    // arrives.
    options.maxSize = kMaxSizeWithoutReport;
    options.keyboardAware = true;
    options.openToPreview = false;
    options.previewSize = kPreviewSize;
    options.dismissRequested = _annotations.dismissSheetRequested();
    show();
    raise();
    _sheet = new DismissibleBottomSheet(options, this);
    // From here on each move or resize of the sheet renews the mask. The call below sets it for
    // the place the sheet already has, for which no event may follow.
    _sheet->installEventFilter(this);
    updateMask();
    qCDebug(lcMarks).noquote() << "Point sheet: shows" << point.title;
}

void PointDetailsSheet::close()
{
    // A close often comes from inside the sheet's own calls: the delete action switches the
    // heads-up display off, which clears the selection, which rebuilds this view while the
    // state's deletePoint() and the tapped button are still running. So both go out of
    // service now and are deleted once control is back in the event loop.
    if (DismissibleBottomSheet* sheet = _sheet.data()) {
        // Cleared before the sheet is told to go, so a call that comes back into this view
        // meanwhile finds no sheet to work on.
        _sheet = nullptr;
        sheet->removeEventFilter(this);
        sheet->closeLater();
    }
    if (PointSheetState* state = std::exchange(_state, nullptr)) {
        // The old state can still signal until it is deleted. Unconnected, it can't trigger
        // updates of a sheet opened in the meantime.
        disconnect(state, nullptr, this, nullptr);
        state->deleteLater();
    }
    // These are plain pointers to parts of the departing sheet and would dangle once it is
    // deleted.
    _header = nullptr;
    _title = nullptr;
    _weatherList = nullptr;
    clearMask();
    hide();
}

void PointDetailsSheet::updateFromState()
{
    if (!_sheet || !_state)
        return;
    const MapAnnotation& point = _state->point();
    _title->setTitle(point.title);
    _title->setAccessibleName(point.title);
    _header->setPosition(point.point);
    _weatherList->setState(_state->loading(), _state->report());
    // Works in both directions: a report raises the limit to 0.92 and asks for the preview height,
    // and losing it brings back 0.6 without a preview.
    const bool hasReport = _state->report().has_value();
    _sheet->setMaxSize(hasReport ? kMaxSizeWithReport : kMaxSizeWithoutReport);
    _sheet->setOpenToPreview(hasReport);
}

QWidget* PointDetailsSheet::makeControlBar()
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    // Needs the state to exist already, so open() creates it before calling this method.
    PointSheetState* state = _state;
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("PointControlBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(AppScale::of(this, 8)));
    auto* share = new SecondaryActionButton(AppIcons::kShare, [state] { state->share(); });
    share->setObjectName(QStringLiteral("PointShareButton"));
    auto* remove = new SecondaryActionButton(
        AppIcons::kDelete, [state] { state->deletePoint(); }, QColor::fromRgba(AppPalette::kDestructiveRed));
    remove->setObjectName(QStringLiteral("PointDeleteButton"));
    auto* measure = new SecondaryActionButton(AppIcons::kStraighten, [state] { state->measure(); });
    measure->setObjectName(QStringLiteral("PointMeasureButton"));
    auto* navigate = new PrimaryActionButton(
        texts ? texts->pointNavigate() : QStringLiteral("NAVIGATE"), [state] { state->navigate(); },
        AppIcons::kArrowForward);
    navigate->setObjectName(QStringLiteral("PointNavigateButton"));
    row->addWidget(share);
    row->addWidget(remove);
    row->addWidget(measure);
    // The stretch of 1 gives this button all the width the other three leave.
    row->addWidget(navigate, 1);
    return bar;
}

void PointDetailsSheet::updateMask()
{
    // The pointer reaches the map everywhere but on the sheet and its shadow.
    if (!_sheet) {
        clearMask();
        return;
    }
    const int room = px(SheetContainer::shadowRoom(this));
    // The sheet is a child, so its geometry is already in this view's coordinates. The margin is
    // added on three sides, not below: a sheet at 0,400 sized 400x300 with a room of 24 gives a
    // mask at -24,376 sized 448x324.
    setMask(QRegion(_sheet->geometry().adjusted(-room, -room, room, 0)));
}

bool PointDetailsSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _area && event->type() == QEvent::Resize)
        setGeometry(_area->rect());
    else if (watched == _sheet && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        updateMask();
    // The events are only observed, so the area and the sheet still handle them.
    return QWidget::eventFilter(watched, event);
}
