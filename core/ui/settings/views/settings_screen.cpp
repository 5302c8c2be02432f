/*
 * Builds the settings page as one of two bodies chosen by width, a scrolling list or a split view,
 * and replaces the whole body when a resize crosses the threshold or the language catalogue
 * changes. Both bodies take their order from entries() and their contents from entryContent(), so
 * a position in entries() links the wide list's items, the selection and the detail pane. Changes
 * in the models come back by signal: cards in a RebuildingBox are made again, and
 * refreshWideItems() renews the wide list's subtitles. Callbacks of the rows either set a value on
 * the settings model or start one of the track model's coroutines. A null _wide means that the
 * stacked list is showing.
 */
#include "core/ui/settings/views/settings_screen.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/settings/view_models/track_settings_view_model.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/rebuilding_box.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_icons.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/utils/async/detach.h"
#include "core/utils/service_scope.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest pixel, halves away from zero: 16.5 gives 17, where a plain cast would cut
// it to 16.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// A column of widgets with no margins or spacing of its own.
QWidget* column(QWidget* parent, const QList<QWidget*>& children)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}

// A card of rows with a divider between each two.
QWidget* cardOfRows(const QList<QWidget*>& rows)
{
    // Each row becomes a group of its own, so the five rows of the units card make five groups.
    QList<QList<QWidget*>> groups;
    for (QWidget* row : rows)
        groups.append(QList<QWidget*>{row});
    return new SettingsCard(column(nullptr, buildSettingsGroupedRows(groups)));
}

} // namespace

SettingsScreen::SettingsScreen(Sections sections, QWidget* parent) : QWidget(parent), _sections(std::move(sections))
{
    setObjectName(QStringLiteral("SettingsScreen"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // Window is the palette role that the automatic background fill paints with, so both lines are
    // needed for the colour to appear.
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    setPalette(palette);

    // The lookups start from the parent, and each may find nothing. Code that uses these pointers
    // tests them first, and a missing model costs a card or a subtitle, not the whole screen.
    _settings = ServiceScope::find<SettingsViewModel>(parent);
    _annotations = ServiceScope::find<AnnotationViewModel>(parent);
    _routes = ServiceScope::find<RouteViewModel>(parent);
    _account = ServiceScope::find<AccountViewModel>(parent);
    _map = ServiceScope::find<MapViewModel>(parent);
    QPointer<SettingsScreen> self(this);
    QPointer<MapViewModel> map = _map;
    // Both callbacks hold guarded pointers because a track flow can suspend and resume after the
    // map or this screen has gone. The map is then skipped, and the texts fall back to nullptr,
    // which the track model takes as English. The result is null when a service is missing, and
    // entries() then leaves the track out.
    _track = TrackSettingsViewModel::fromScope(
        parent,
        [map]() -> QCoro::Task<> {
            if (map)
                co_await map->pushBreadcrumbs();
        },
        [self]() -> const AppLocalizations* { return self ? AppLocalizations::of(self) : nullptr; });

    // The wide list's subtitles follow the track length, the counts and the account.
    if (_track)
        connect(_track.get(), &TrackSettingsViewModel::changed, this, &SettingsScreen::refreshWideItems);
    if (_annotations)
        connect(_annotations, &AnnotationViewModel::changed, this, &SettingsScreen::refreshWideItems);
    if (_routes)
        connect(_routes, &RouteViewModel::changed, this, &SettingsScreen::refreshWideItems);
    if (_account)
        connect(_account, &AccountViewModel::changed, this, &SettingsScreen::refreshWideItems);
    // Texts are read while widgets are being made, so a new catalogue needs a new body. This also
    // fills a screen built before a catalogue was there, when entryContent() had returned nothing.
    if (const LocalizationScope* localization = LocalizationScope::nearest(parent))
        connect(localization, &LocalizationScope::catalogueChanged, this, &SettingsScreen::rebuildBody);

    // Comes last because the body reads the models and _track set above. The width may not be
    // final yet; resizeEvent() corrects the layout later.
    rebuildBody();
}

// Defined here, where TrackSettingsViewModel is a complete type, as the unique_ptr member needs
// for its deletion.
SettingsScreen::~SettingsScreen() = default;

// Units and geostationary data are unconditional, so the list has at least two entries and
// clamping to its last index is valid. Indexes shift with what is left out: with a track but no
// account or instruments factory, the track stands at 1 instead of 3.
QList<SettingsScreen::Entry> SettingsScreen::entries() const
{
    QList<Entry> shown{Entry::units};
    if (_sections.account)
        shown << Entry::account;
    if (_sections.instruments)
        shown << Entry::instruments;
    // This test is what lets the track cases of wideItems() and entryContent() use _track without
    // testing it again.
    if (_track)
        shown << Entry::track;
    if (_sections.markedPoints)
        shown << Entry::markedPoints;
    if (_sections.routes)
        shown << Entry::routes;
    shown << Entry::geostationary;
    return shown;
}

void SettingsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout is chosen again at every size: crossing the wide-split width switches it.
    if (AppScale::useWideSplitAt(width()) != isWide())
        rebuildBody();
    else if (_body)
        _body->setGeometry(rect());
}

void SettingsScreen::mousePressEvent(QMouseEvent* event)
{
    // A press that no control took ends any text editing.
    endTextEditing();
    QWidget::mousePressEvent(event);
}

void SettingsScreen::endTextEditing()
{
    // The focused widget can belong to another part of the application, so only a descendant of
    // this screen loses its focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

void SettingsScreen::rebuildBody()
{
    if (_body) {
        // Deletion waits for the event loop, so the old body is hidden at once to keep it from
        // showing beside the new one. Waiting also keeps its widgets alive until the signal or
        // event that led here has been handled.
        _body->hide();
        _body->deleteLater();
    }
    // In the wide layout this points at the body just discarded. It has to be null before the new
    // body is chosen, since only wideBody() sets it again and isWide() reads it.
    _wide = nullptr;
    _body = AppScale::useWideSplitAt(width()) ? wideBody() : stackedBody();
    // The screen has no layout of its own, so the body is sized by hand here and again in
    // resizeEvent().
    _body->setGeometry(rect());
    _body->show();
    // The header band and the menu button stay above the body.
    delete _header;
    delete _menu;
    // A new child is stacked above its existing siblings, so making these two after the body puts
    // them on top of it. The header is also measured again for the current size.
    _header = new GlassHeader(AppScale::pageHeaderGlassHeight(this), this);
    _menu = new MenuButton(this);
    // Children added to a parent that is already visible stay hidden until they are shown
    // explicitly.
    _header->show();
    _menu->show();
}

QWidget* SettingsScreen::stackedBody()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SettingsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Under the scroll area from the start: the sections find their services from their parent.
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(list);
    const int side = px(AppScale::of(this, 24));
    // The body fills the whole screen beneath the header band, so the top margin keeps the first
    // section clear of it at the start of the scroll.
    layout->setContentsMargins(side, px(AppScale::pageHeaderHeight(this)), side, px(AppScale::of(this, 40)));
    layout->setSpacing(0);
    for (Entry entry : entries()) {
        // A section that could not be made leaves no gap.
        if (QWidget* content = entryContent(entry, true, list)) {
            layout->addWidget(content);
            layout->addSpacing(px(AppScale::of(this, 32)));
        }
    }
    // The list is stretched to at least the viewport's height; this takes up the spare room so
    // that a few short sections stay at the top instead of spreading out.
    layout->addStretch(1);
    scroll->setWidget(list);
    // Dragging the list ends text editing: by its scroll bar, or by a finger on a touch screen.
    connect(scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this, &SettingsScreen::endTextEditing);
    // Only touch starts a kinetic scroll. A mouse press still reaches the controls as an ordinary
    // press.
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    connect(QScroller::scroller(scroll->viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
        // Dragging begins only once the finger has moved far enough; a mere touch is in the
        // Pressed state, so tapping a field does not take its focus away.
        if (state == QScroller::Dragging)
            endTextEditing();
    });
    return scroll;
}

WideSplitView* SettingsScreen::wideBody()
{
    const QList<Entry> shown = entries();
    // The kept selection may come from outside the current range. With only units and
    // geostationary data shown, an index of 5 becomes 1.
    _selected = std::clamp(_selected, 0, int(shown.size()) - 1);
    QPointer<SettingsScreen> self(this);
    // The detail is made before the split view, so both the list and the pane start out on
    // _selected. wideDetail() returns a WideSplitDetail in every case, which is what the static
    // cast relies on.
    _wide = new WideSplitView(
        AppScale::pageHeaderGlassHeight(this), wideItems(), _selected,
        [self](int index) {
            if (self)
                self->selectIndex(index);
        },
        static_cast<WideSplitDetail*>(wideDetail(shown[_selected])), this);
    return _wide;
}

void SettingsScreen::selectEntry(Entry entry)
{
    if (const qsizetype index = entries().indexOf(entry); index >= 0)
        selectIndex(static_cast<int>(index));
}

// The choice is stored even in the stacked layout, where nothing visible changes; the next
// wideBody() opens on it. An index past the end selects the last entry and a negative one the
// first. In the wide layout the detail is made anew on each call, even for the entry already
// selected.
void SettingsScreen::selectIndex(int index)
{
    const QList<Entry> shown = entries();
    _selected = std::clamp(index, 0, int(shown.size()) - 1);
    if (!_wide)
        return;
    _wide->setSelectedIndex(_selected);
    _wide->setDetail(static_cast<WideSplitDetail*>(wideDetail(shown[_selected])));
}

QWidget* SettingsScreen::wideDetail(Entry entry)
{
    const QList<WideSplitItem> items = wideItems();
    const qsizetype index = entries().indexOf(entry);
    // Without a catalogue wideItems() is empty, so the bounds test leaves the pane untitled
    // instead of reading past the end.
    const std::optional<QString> title = index >= 0 && index < items.size() ? std::optional(items[index].title)
                                                                            : std::nullopt;
    // Made under this screen (for its scope and sizes), then moved into the pane.
    return new WideSplitDetail(title, std::nullopt, entryContent(entry, false, this));
}

// Adds exactly one item for each entry, in the same order. Skipping an entry here would make the
// wide list's indexes select the wrong detail.
QList<WideSplitItem> SettingsScreen::wideItems() const
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    QList<WideSplitItem> items;
    if (!texts)
        return items;
    for (Entry entry : entries()) {
        switch (entry) {
        case Entry::units:
            items.append({texts->settingsMeasurementUnits(), std::nullopt, AppIcons::kStraightenRounded});
            break;
        case Entry::account: {
            std::optional<QString> owner;
            // The address is shown only while signed in; at any other stage the item has no
            // subtitle.
            if (_account && _account->stage() == AccountStage::signedIn)
                owner = _account->planOwnerEmail();
            items.append({texts->settingsAccountSection(), owner, AppIcons::kPersonOutline});
            break;
        }
        case Entry::instruments:
            items.append({texts->settingsNmeaSection(), std::nullopt, AppIcons::kSensorsRounded});
            break;
        case Entry::track:
            items.append({texts->settingsLocationTrack(), _track->trackLengthText(), AppIcons::kTimelineRounded});
            break;
        case Entry::markedPoints:
            // An empty model gives the subtitle "0", while a missing model gives none.
            items.append(
                {texts->settingsMarkedPointsSection(),
                 _annotations ? std::optional(QString::number(_annotations->annotations().size())) : std::nullopt,
                 AppIcons::kPlaceOutlined});
            break;
        case Entry::routes:
            items.append({texts->settingsRoutesSection(),
                          _routes ? std::optional(QString::number(_routes->routes().size())) : std::nullopt,
                          AppIcons::kRouteOutlined});
            break;
        case Entry::geostationary:
            items.append({texts->settingsGeostationaryData(), std::nullopt, AppIcons::kSatelliteAltOutlined});
            break;
        }
    }
    return items;
}

// Replaces only the list's items, so the detail pane and the selection index are left as they are.
// In the stacked layout there is nothing to do.
void SettingsScreen::refreshWideItems()
{
    if (_wide)
        _wide->setItems(wideItems());
}

// Makes one entry's content for either layout. It returns nullptr when there is no catalogue or
// the section has no factory, and stackedBody() then skips the entry together with its spacing.
QWidget* SettingsScreen::entryContent(Entry entry, bool showHeader, QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return nullptr;
    // Sections from other areas get showHeader passed on and draw their own header; the cards of
    // this screen get theirs from headed() or, for the track, from a separate box.
    const auto section = [&](const SectionFactory& factory) { return factory ? factory(showHeader, parent) : nullptr; };
    const auto headed = [&](const QString& title, QWidget* card) {
        if (!showHeader)
            return card;
        return column(parent, {buildSettingsSectionHeader(parent, title), card});
    };
    // A card made again whenever the settings change.
    const auto onSettings = [&](std::function<QWidget*(QWidget*)> build) {
        auto* box = new RebuildingBox(std::move(build), parent);
        // The box is the receiver, so the connection ends when the box is deleted with its body
        // and discarded cards are not rebuilt.
        if (_settings)
            connect(_settings, &SettingsViewModel::changed, box, &RebuildingBox::rebuild);
        return box;
    };
    switch (entry) {
    case Entry::units:
        return headed(texts->settingsMeasurementUnits(), onSettings([this](QWidget* box) { return unitsCard(box); }));
    case Entry::account:
        return section(_sections.account);
    case Entry::instruments:
        return section(_sections.instruments);
    // Header and card are separate boxes on the same signal: the length stands in the header,
    // while the card shows the cleared state. In the wide layout the length is the list item's
    // subtitle instead.
    case Entry::track: {
        auto* card = new RebuildingBox([this](QWidget* box) { return trackCard(box); }, parent);
        connect(_track.get(), &TrackSettingsViewModel::changed, card, &RebuildingBox::rebuild);
        if (!showHeader)
            return card;
        auto* header = new RebuildingBox([this](QWidget* box) { return trackHeader(box); }, parent);
        connect(_track.get(), &TrackSettingsViewModel::changed, header, &RebuildingBox::rebuild);
        return column(parent, {header, card});
    }
    case Entry::markedPoints:
        return section(_sections.markedPoints);
    case Entry::routes:
        return section(_sections.routes);
    case Entry::geostationary:
        return headed(texts->settingsGeostationaryData(), onSettings([this](QWidget* box) { return geoCard(box); }));
    }
    return nullptr;
}

// Each row starts from the model's current value and writes the user's choice straight back to the
// model. The card keeps no state of its own, so rebuilding it loses nothing.
QWidget* SettingsScreen::unitsCard(QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts || !_settings)
        return nullptr;
    SettingsViewModel* s = _settings;
    // A generic lambda, so that one label function serves the four unit types; coordinate formats
    // are labelled by optionLabel() instead.
    const auto label = [](const auto& unit) { return unitLabel(unit); };
    return cardOfRows({
        buildSettingsDropdownRow<DistanceUnit>(
            parent, {DistanceUnit::kilometers, DistanceUnit::nauticalMiles, DistanceUnit::miles},
            texts->settingsDistance(), label, [s](const DistanceUnit& unit) { s->setDistanceUnit(unit); },
            s->distanceUnit()),
        buildSettingsDropdownRow<SpeedUnit>(
            parent, {SpeedUnit::kmh, SpeedUnit::knots, SpeedUnit::mph}, texts->settingsSpeed(), label,
            [s](const SpeedUnit& unit) { s->setSpeedUnit(unit); }, s->speedUnit()),
        buildSettingsDropdownRow<DepthUnit>(
            parent, {DepthUnit::meters, DepthUnit::feet, DepthUnit::fathoms}, texts->settingsDepth(), label,
            [s](const DepthUnit& unit) { s->setDepthUnit(unit); }, s->depthUnit()),
        buildSettingsDropdownRow<TempUnit>(
            parent, {TempUnit::celsius, TempUnit::fahrenheit}, texts->settingsTemperature(), label,
            [s](const TempUnit& unit) { s->setTempUnit(unit); }, s->tempUnit()),
        buildSettingsDropdownRow<CoordinateFormat>(
            parent, {CoordinateFormat::decimalDegrees, CoordinateFormat::degreesMinutesSeconds},
            texts->settingsCoordinates(), [](const CoordinateFormat& format) { return optionLabel(format); },
            [s](const CoordinateFormat& format) { s->setCoordinateFormat(format); }, s->coordinateFormat()),
    });
}

QWidget* SettingsScreen::trackHeader(QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return nullptr;
    return buildSettingsSectionHeader(parent, texts->settingsLocationTrack(), _track->trackLengthText());
}

QWidget* SettingsScreen::trackCard(QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts || !_settings)
        return nullptr;
    // Read once so that the button's label and its disabled state agree. While it is true the
    // button reads as cleared and cannot be pressed; when the model resets the flag, changed()
    // rebuilds the card with the reset label and an active button.
    const bool cleared = _track->cleared();
    return cardOfRows({
        buildSettingsToggleRow(
            parent, texts->settingsBackgroundLocation(), [this](bool enabled) { setContinuousPlotting(enabled); },
            _settings->backgroundLocationEnabled()),
        buildSettingsActionRow(
            parent, texts->settingsExportTrack(), [this] { exportTrack(); },
            {.buttonLabel = texts->settingsExport(), .icon = AppIcons::kIosShare, .isDestructive = false}),
        buildSettingsActionRow(parent, texts->settingsLocationHistory(), [this] { clearTrack(); },
                               {.buttonLabel = cleared ? texts->settingsHistoryCleared()
                                                       : texts->settingsResetHistory(),
                                .icon = AppIcons::kDeleteOutline,
                                .isDestructive = true,
                                .isDisabled = cleared}),
    });
}

// Built through onSettings in entryContent(), so the switch is made again from the stored value at
// each settings change.
QWidget* SettingsScreen::geoCard(QWidget* parent)
{
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts || !_settings)
        return nullptr;
    SettingsViewModel* s = _settings;
    return cardOfRows({buildSettingsToggleRow(
        parent, texts->settingsDisplayOutsideRange(), [s](bool enabled) { s->setDisplayGeoOutsideRange(enabled); },
        s->displayGeoOutsideRange())});
}

// The flow waits for the user's answer, so it is detached and this call returns at once. A second
// press while a clear or export is running does nothing, because the model is busy.
void SettingsScreen::clearTrack()
{
    detach(_track->confirmClearTrack(askWithAppConfirmDialog(this)), QStringLiteral("track clearing"));
}

void SettingsScreen::exportTrack()
{
    detach(_track->exportTrack(), QStringLiteral("track export"));
}

// Gets the switch's new value, not a request to flip it. The dialog is passed in for both
// directions, though the model asks only when turning plotting on.
void SettingsScreen::setContinuousPlotting(bool enabled)
{
    detach(_track->setContinuousPlotting(enabled, askWithAppConfirmDialog(this)),
           QStringLiteral("continuous plotting"));
}
