#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// One icon of the Material Icons family, by code point and style (the Filled, Outlined and Round
// faces bundled by AppFonts share their code points); a null icon draws nothing.
struct AppIcon {
    enum class Style { filled, outlined, round };

    char32_t codePoint = 0;
    Style style = Style::filled;
    // Drawn mirrored in a right-to-left layout: arrows that mean forward or back, and the
    // log-out door (Material's rule; clocks, media controls and the like never mirror).
    bool matchTextDirection = false;
    bool isNull() const { return codePoint == 0; }
    friend bool operator==(const AppIcon&, const AppIcon&) = default;
};

// The icons the interface uses, and how to draw one.
class AppIcons {
public:
    static constexpr AppIcon kExpandMore{0xe5cf};
    static constexpr AppIcon kMenu{0xe5d2};
    static constexpr AppIcon kArrowForward{0xe5c8, AppIcon::Style::filled, true};
    static constexpr AppIcon kShare{0xe80d};
    static constexpr AppIcon kDelete{0xe872};
    static constexpr AppIcon kStraighten{0xe41c};
    static constexpr AppIcon kTune{0xe429};
    static constexpr AppIcon kLayers{0xe53b};
    static constexpr AppIcon kLayersClear{0xe53c};
    static constexpr AppIcon kCalendarToday{0xe935};
    static constexpr AppIcon kNorthEast{0xf1e1};
    static constexpr AppIcon kBrightness6{0xe3ab};
    static constexpr AppIcon kRefresh{0xe5d5};
    static constexpr AppIcon kChevronLeft{0xe5cb, AppIcon::Style::filled, true};
    static constexpr AppIcon kBolt{0xea0b};
    static constexpr AppIcon kDoneAll{0xe877};
    static constexpr AppIcon kClose{0xe5cd};
    static constexpr AppIcon kSettings{0xe8b8};
    static constexpr AppIcon kInfo{0xe88e};
    static constexpr AppIcon kPlace{0xe55f};
    static constexpr AppIcon kMap{0xe55b};
    static constexpr AppIcon kMyLocation{0xe55c};
    static constexpr AppIcon kThreeDRotation{0xe84d};
    static constexpr AppIcon kSailing{0xe502};
    static constexpr AppIcon kSetMeal{0xf1ea};
    static constexpr AppIcon kAdd{0xe145};
    static constexpr AppIcon kSearch{0xe8b6};
    static constexpr AppIcon kVerifiedUser{0xe8e8};
    static constexpr AppIcon kLogout{0xe9ba, AppIcon::Style::filled, true};
    static constexpr AppIcon kDragHandle{0xe25d};
    // The navigation drawer's pairs: outlined when not selected, filled when selected.
    static constexpr AppIcon kExplore{0xe87a};
    static constexpr AppIcon kExploreOutlined{0xe87a, AppIcon::Style::outlined};
    static constexpr AppIcon kMenuBook{0xea19};
    static constexpr AppIcon kMenuBookOutlined{0xea19, AppIcon::Style::outlined};
    static constexpr AppIcon kInfoOutline{0xe88f};
    static constexpr AppIcon kSettingsOutlined{0xe8b8, AppIcon::Style::outlined};
    // The settings entries and actions.
    static constexpr AppIcon kStraightenRounded{0xe41c, AppIcon::Style::round};
    static constexpr AppIcon kPersonOutline{0xe7ff};
    static constexpr AppIcon kSensorsRounded{0xe51e, AppIcon::Style::round};
    static constexpr AppIcon kTimelineRounded{0xe922, AppIcon::Style::round};
    static constexpr AppIcon kPlaceOutlined{0xe55f, AppIcon::Style::outlined};
    static constexpr AppIcon kRouteOutlined{0xeacd, AppIcon::Style::outlined};
    static constexpr AppIcon kSatelliteAltOutlined{0xeb3a, AppIcon::Style::outlined};
    static constexpr AppIcon kIosShare{0xe6b8};
    static constexpr AppIcon kDeleteOutline{0xe92e};

    // The icon's em square of `size` logical pixels, centred in `rect`, in `color`; mirrored
    // when the icon matches the text direction and the view painted on (the painter's device)
    // lays out right to left.
    static void paint(QPainter& painter, AppIcon icon, const QRectF& rect, double size, const QColor& color);
    // Whether `icon` is drawn mirrored in a view of direction `direction`.
    static bool mirrored(AppIcon icon, Qt::LayoutDirection direction);
    // The family of the filled face as the system names it (for the fallback when the bundled
    // faces are missing).
    static QString familyName();
};
