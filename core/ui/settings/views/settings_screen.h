#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AccountViewModel;
class AnnotationViewModel;
class MapViewModel;
class RouteViewModel;
class SettingsViewModel;
class TrackSettingsViewModel;
class WideSplitView;
struct WideSplitItem;

// The settings tab: display units, account, ship instruments, location track, marked points,
// routes and geostationary data. Three of them are cards of this screen (units, track,
// geostationary data); the other four are sections of their own areas, handed in as factories
// and placed in that order. Below the wide-split width the entries are one scrolling list, each
// under its section header; from it they are a split view with the list of entries on the left
// and the selected entry on the right (the sections then without their own header).
//
// It finds what it shows in the view scope above its parent: the settings model, the marked
// points and routes (counted in the wide list), the account (its owner's e-mail in the wide
// list), the map (to clear the drawn track) and the track's services (see
// TrackSettingsViewModel::fromScope; without them the track entry is left out).
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    // A settings section of another area, with or without its own section header (with it in the
    // stacked list; without it in the wide layout, where the split view shows the title).
    using SectionFactory = std::function<QWidget*(bool showHeader, QWidget* parent)>;
    // Each section placed where the screen's order puts it; a section without a factory is left
    // out.
    struct Sections {
        SectionFactory account;
        SectionFactory instruments;
        SectionFactory markedPoints;
        SectionFactory routes;
    };

    enum class Entry { units, account, instruments, track, markedPoints, routes, geostationary };

    static constexpr QRgb kBackground = 0xFFF9F7EF;

    SettingsScreen(Sections sections, QWidget* parent);
    ~SettingsScreen() override;

    // The entries shown, in order.
    QList<Entry> entries() const;
    bool isWide() const { return _wide != nullptr; }
    // The wide layout's selected entry (kept across switches of layout).
    int selectedIndex() const { return _selected; }
    void selectIndex(int index);
    // Selects the entry itself, wherever it stands in the list; an entry not shown changes nothing.
    void selectEntry(Entry entry);
    WideSplitView* wideView() const { return _wide; }
    QWidget* body() const { return _body; }
    TrackSettingsViewModel* track() const { return _track.get(); }

    // The wide list's entries: title, subtitle and icon of each entry shown.
    QList<WideSplitItem> wideItems() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Takes the keyboard focus from whatever field of the screen holds it (ends text editing).
    void endTextEditing();
    void rebuildBody();
    QWidget* stackedBody();
    WideSplitView* wideBody();
    QWidget* wideDetail(Entry entry);
    QWidget* entryContent(Entry entry, bool showHeader, QWidget* parent);
    QWidget* unitsCard(QWidget* parent);
    QWidget* trackCard(QWidget* parent);
    QWidget* trackHeader(QWidget* parent);
    QWidget* geoCard(QWidget* parent);
    void refreshWideItems();
    void clearTrack();
    void exportTrack();
    void setContinuousPlotting(bool enabled);

    Sections _sections;
    QPointer<SettingsViewModel> _settings;
    QPointer<AnnotationViewModel> _annotations;
    QPointer<RouteViewModel> _routes;
    QPointer<AccountViewModel> _account;
    QPointer<MapViewModel> _map;
    std::unique_ptr<TrackSettingsViewModel> _track;
    QWidget* _body = nullptr;
    WideSplitView* _wide = nullptr;
    QWidget* _header = nullptr;
    QWidget* _menu = nullptr;
    int _selected = 0;
};
