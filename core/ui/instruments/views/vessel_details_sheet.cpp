/*
 * Keeps a bottom sheet in step with the vessel selected in the AIS feed. Changes of the feed, the
 * settings or the language all lead to sync, which closes the sheet, refills it or opens a new
 * one. The widget covers its whole stack but masks itself to the sheet's area, and an event filter
 * on both keeps geometry and mask current. A non-null _sheet is what marks the sheet as open.
 */
#include "core/ui/instruments/views/vessel_details_sheet.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/instruments/view_models/vessel_details.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/sheets/detail_group_builder.h"
#include "core/ui/widgets/sheets/detail_row.h"
#include "core/ui/widgets/sheets/detail_row_group.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "core/ui/widgets/sheets/sheet_header.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/clock.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rounds to the nearest pixel, halves away from zero: 22.5 gives 23, where a plain cast would give
// 22.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

TextStyle titleStyle(const QWidget* context)
{
    TextStyle style;
    style.size = AppScale::of(context, 24);
    style.weight = 700;
    style.color = QColor(0xFF1A1A1A);
    style.letterSpacing = -0.5;
    return style;
}

// Empty both when nothing is selected and when the selected vessel is no longer in the list; sync
// closes the sheet in either case. The result is a copy, independent of the feed's list.
std::optional<VesselData> selectedIn(const AisVesselFeed& ais)
{
    const std::optional<int> mmsi = ais.selectedMmsi();
    if (!mmsi)
        return std::nullopt;
    for (const VesselData& vessel : ais.vesselList()) {
        if (vessel.mmsi == *mmsi)
            return vessel;
    }
    return std::nullopt;
}

} // namespace

VesselDetailsSheet::VesselDetailsSheet(AisVesselFeed& ais, SettingsViewModel& settings, const Clock& clock,
                                       std::function<void()> onClosedByUser, QWidget* stack)
    : QWidget(stack), _ais(ais), _settings(settings), _clock(clock), _onClosedByUser(std::move(onClosedByUser))
{
    setObjectName(QStringLiteral("VesselDetailsSheet"));
    if (stack) {
        setGeometry(stack->rect());
        // No layout sizes this widget, so eventFilter follows the stack's resizes instead.
        stack->installEventFilter(this);
    }
    connect(&_ais, &AisVesselFeed::changed, this, &VesselDetailsSheet::sync);
    connect(&_settings, &SettingsViewModel::changed, this, &VesselDetailsSheet::sync);
    if (const LocalizationScope* localization = LocalizationScope::nearest(this))
        connect(localization, &LocalizationScope::catalogueChanged, this, &VesselDetailsSheet::sync);
    // Shows a vessel that was selected before construction; with none, closeSheet hides the widget
    // from the start.
    sync();
}

VesselDetailsSheet::~VesselDetailsSheet() = default;

DismissibleBottomSheet* VesselDetailsSheet::sheet() const
{
    return _sheet;
}

void VesselDetailsSheet::sync()
{
    const std::optional<VesselData> vessel = selectedIn(_ais);
    if (!vessel) {
        closeSheet();
        return;
    }
    // The same vessel is refilled in place, since a new sheet would open at the preview size again
    // on each feed update.
    if (_sheet && _shownMmsi == vessel->mmsi) {
        fill(*vessel);
        return;
    }
    // Must come before openFor, which overwrites _sheet and _shownMmsi; the old sheet could then
    // no longer be closed from here.
    closeSheet();
    openFor(*vessel);
}

void VesselDetailsSheet::openFor(const VesselData& vessel)
{
    _shownMmsi = vessel.mmsi;
    _title = new StyledText(QString(), titleStyle(this));
    _title->setObjectName(QStringLiteral("VesselSheetTitle"));
    _header = new SheetHeader(vessel.position(), _title);
    _body = new QWidget;
    auto* column = new QVBoxLayout(_body);
    const int side = px(AppScale::of(this, 24));
    column->setContentsMargins(side, 0, side, 0);
    column->setSpacing(0);

    DismissibleBottomSheet::Options options;
    options.header = _header;
    options.slivers = {_body};
    options.maxSize = 0.93;
    options.openToPreview = true;
    options.previewSize = 0.45;
    options.keyboardAware = false;
    // Turns null when this widget is destroyed, so a callback that runs later does nothing.
    QPointer<VesselDetailsSheet> self(this);
    options.onDismiss = [self] {
        if (!self)
            return;
        // Closing comes first: if clearing the selection makes the feed signal a change, sync
        // finds _sheet already null and has nothing left to close.
        self->closeSheet();
        self->_ais.clearSelection();
    };
    options.onClosedByUser = [self] {
        if (self && self->_onClosedByUser)
            self->_onClosedByUser();
    };
    // Undoes the hide in closeSheet.
    show();
    _sheet = new DismissibleBottomSheet(options, this);
    _sheet->installEventFilter(this);
    fill(vessel);
    // Needs _sheet to be set; later moves and resizes of the sheet reach updateMask through the
    // event filter.
    updateMask();
}

// Rebuilds all rows on each call. Without a catalogue it returns early and leaves title and rows
// as they were.
void VesselDetailsSheet::fill(const VesselData& vessel)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts || !_body)
        return;
    const VesselDetails details = VesselDetails::of(vessel, _settings, *texts, _clock.nowUtc());
    _title->setText(details.title);
    _title->setAccessibleName(details.title);
    _header->setPosition(vessel.position());

    auto* column = static_cast<QVBoxLayout*>(_body->layout());
    // Taking index 0 repeatedly empties the layout, as the rest move up. A layout item does not
    // own its widget, so both are deleted, while spacings have no widget. Deleting at once keeps
    // old rows out of shownRows.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    column->addSpacing(px(AppScale::of(this, 16)));
    for (const VesselDetails::Group& group : details.groups) {
        DetailGroupBuilder rows;
        for (const VesselDetails::Row& row : group.rows)
            rows.add(row.label, row.value);
        auto* view = new DetailRowGroup(group.title, rows.buildViews(), _body);
        // Marks the view as a group for shownRows, which reads the title back from here.
        view->setProperty("groupTitle", group.title);
        column->addWidget(view);
    }
    column->addWidget(new DetailRow({details.lastUpdated.label, details.lastUpdated.value}, _body));
    column->addSpacing(px(AppScale::of(this, 32)));
}

// Can be called with no sheet open, when it only resets and hides. _sheet is cleared and the
// filter removed before closeLater, so events from the closing sheet no longer change the mask.
void VesselDetailsSheet::closeSheet()
{
    _shownMmsi.reset();
    if (_sheet) {
        DismissibleBottomSheet* sheet = _sheet;
        _sheet = nullptr;
        sheet->removeEventFilter(this);
        sheet->closeLater();
    }
    hide();
}

void VesselDetailsSheet::updateMask()
{
    // Only the sheet takes pointer input; the map around it stays usable.
    if (!_sheet)
        return;
    const int room = px(AppScale::of(this, 24));
    // A mask clips painting as well as input, so the margin keeps a strip around the sheet
    // visible. With room 24, a sheet at (0, 600) sized 400 by 300 gives a region at (-24, 576)
    // sized 448 by 348.
    setMask(QRegion(_sheet->geometry().adjusted(-room, -room, room, room)));
}

QString VesselDetailsSheet::titleText() const
{
    return _sheet && _title ? _title->text() : QString();
}

QStringList VesselDetailsSheet::shownRows() const
{
    QStringList rows;
    if (!_sheet || !_body)
        return rows;
    // Direct children come in the order fill created them, which is the order on screen. A group
    // gives "# title" and then its rows; the last-updated row stands alone and takes the other
    // branch.
    for (QWidget* child : _body->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property("groupTitle").isValid()) {
            rows << QStringLiteral("# ") + child->property("groupTitle").toString();
            for (const DetailRow* row : child->findChildren<DetailRow*>())
                rows << row->data().label + QStringLiteral(": ") + row->data().value;
        } else if (const auto* row = qobject_cast<DetailRow*>(child)) {
            rows << row->data().label + QStringLiteral(": ") + row->data().value;
        }
    }
    return rows;
}

bool VesselDetailsSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == _sheet && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateMask();
    // The base class returns false, so the stack and the sheet still handle these events
    // themselves.
    return QWidget::eventFilter(watched, event);
}
