// The widget kit in its main states.

#include "gallery.h"
#include "gallery_support.h"

#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/controls/base_control_button.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/editable_title_field.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/controls/primary_action_button.h"
#include "core/ui/widgets/controls/primary_button.h"
#include "core/ui/widgets/controls/secondary_action_button.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/ui/widgets/layout/expandable_info_card.h"
#include "core/ui/widgets/layout/glass_header.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/layout/wide_split_view.h"
#include "core/ui/widgets/pickers/picker_close_button.h"
#include "core/ui/widgets/pickers/picker_icon_button.h"
#include "core/ui/widgets/pickers/picker_option_button.h"
#include "core/ui/widgets/pickers/picker_rail.h"
#include "core/ui/widgets/pickers/picker_sub_option_button.h"
#include "core/ui/widgets/pickers/picker_trigger_button.h"
#include "core/ui/widgets/settings/settings_card.h"
#include "core/ui/widgets/settings/settings_expandable.h"
#include "core/ui/widgets/settings/settings_identity_row.h"
#include "core/ui/widgets/settings/settings_menu_button.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/sheets/detail_group_builder.h"
#include "core/ui/widgets/sheets/detail_row_group.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "core/ui/widgets/sheets/metadata_row.h"
#include "core/ui/widgets/sheets/sheet_header.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

void fill(QWidget* page, QWidget* content)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

QWidget* row(const QList<QWidget*>& items, int spacing = 12)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

QWidget* column(const QList<QWidget*>& items, int spacing = 0)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items)
        layout->addWidget(item);
    return box;
}

StyledText* text(const QString& value, const TextStyle& style)
{
    auto* t = new StyledText(value, style);
    return t;
}

void textStyles(Gallery& gallery)
{
    gallery.add(QStringLiteral("kit-text-styles"), {760, 980}, [](QWidget* page) {
        SampleColumn samples(page, 24, 6);
        const QWidget* c = page;
        const std::pair<const char*, TextStyle> styles[] = {
            {"pageTitle", AppScale::pageTitle(c)},
            {"cardTitle", AppScale::cardTitle(c)},
            {"cardSubtitle", AppScale::cardSubtitle(c)},
            {"body", AppScale::body(c)},
            {"bodySecondary", AppScale::bodySecondary(c)},
            {"caption", AppScale::caption(c)},
            {"captionStrong", AppScale::captionStrong(c)},
            {"tip", AppScale::tip(c)},
            {"link", AppScale::link(c)},
            {"sectionLabel", AppScale::sectionLabel(c)},
            {"metaLabel", AppScale::metaLabel(c)},
            {"metaValue", AppScale::metaValue(c)},
            {"settingsLabel", AppScale::settingsLabel(c)},
            {"settingsMetaSecondary", AppScale::settingsMetaSecondary(c)},
            {"settingsBadgeLabel", AppScale::settingsBadgeLabel(c)},
            {"settingsGroupLabel", AppScale::settingsGroupLabel(c)},
            {"settingsFieldValue", AppScale::settingsFieldValue(c)},
            {"settingsIdentity(true)", AppScale::settingsIdentity(c, true)},
        };
        for (const auto& [name, style] : styles) {
            const QString sample = QString::fromLatin1(name) == QStringLiteral("sectionLabel")
                                       ? QStringLiteral("MEASUREMENT UNITS")
                                       : QStringLiteral("Sea surface 18.4 °C · 45.5000, -12.2500");
            samples.add(QString::fromLatin1(name), text(sample, style));
        }
        auto* map = new MapBackdrop;
        map->setFixedHeight(110);
        auto* halo = new StyledText(QStringLiteral("SST 18.42 °C  DEPTH 1240 m"), InfoTextStyle::of(page), map);
        halo->setWrap(false);
        halo->move(16, 14);
        halo->resize(halo->sizeHint() + QSize(20, 8));
        auto* pill = new QWidget(map);
        auto* pillLayout = new QHBoxLayout(pill);
        const QMarginsF pad = InfoTextStyle::pillPadding(page);
        pillLayout->setContentsMargins(px(pad.left()), px(pad.top()), px(pad.right()), px(pad.bottom()));
        auto* pillText = new StyledText(QStringLiteral("45.5000  -12.2500"),
                                        InfoTextStyle::of(page, std::nullopt, 500, QList<BoxShadow>{}), pill);
        pillText->setWrap(false);
        pillLayout->addWidget(pillText);
        pill->setAutoFillBackground(false);
        pill->move(16, 60);
        pill->resize(pill->sizeHint());
        struct PillPainter : QObject {
            using QObject::QObject;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Paint) {
                    auto* w = static_cast<QWidget*>(o);
                    QPainter p(w);
                    InfoTextStyle::pillDecoration().paint(p, w->rect());
                }
                return false;
            }
        };
        pill->installEventFilter(new PillPainter(pill));
        samples.add(QStringLiteral("InfoTextStyle::of (halo) and on pillDecoration"), map);
        samples.addStretch();
        fill(page, samples.widget());
    });
}

void cardsAndButtons(Gallery& gallery)
{
    gallery.add(
        QStringLiteral("kit-cards-buttons"), {820, 1000},
        [](QWidget* page) {
            const QWidget* c = page;
            SampleColumn samples(page);
            const double p = AppScale::of(c, 20);
            samples.add(QStringLiteral("AppCard (padding of(20))"),
                        new AppCard(column({text(QStringLiteral("Support"), AppScale::cardTitle(c)),
                                            text(QStringLiteral("Write to us and we answer within a day."),
                                                 AppScale::body(c))},
                                           px(AppScale::of(c, 8))),
                                    std::nullopt, QMarginsF(p, p, p, p)));
            auto* closed = new ExpandableInfoCard(text(QStringLiteral("What is chlorophyll?"), AppScale::cardTitle(c)),
                                                  text(QStringLiteral("Plankton seen from space"),
                                                       AppScale::cardSubtitle(c)),
                                                  {text(QStringLiteral("Body"), AppScale::body(c))}, [] {});
            samples.add(QStringLiteral("ExpandableInfoCard, closed"), closed);
            auto* open = new ExpandableInfoCard(
                text(QStringLiteral("Why do the colours change?"), AppScale::cardTitle(c)), nullptr,
                {text(QStringLiteral("Each layer stretches its colour ramp over the range you set in the mask, so "
                                     "small differences stand out."),
                      AppScale::body(c))},
                [] {});
            open->setObjectName(QStringLiteral("openCard"));
            samples.add(QStringLiteral("ExpandableInfoCard, open"), open);
            auto* primary = new PrimaryButton(QStringLiteral("I understand"), [] {},
                                              {.subtitle = QStringLiteral("Charts are for guidance only")});
            samples.add(QStringLiteral("PrimaryButton with subtitle"), row({primary}));
            samples.add(QStringLiteral("SidebarNavItem: selected, plain, long subtitle"),
                        column({new SidebarNavItem(QStringLiteral("Chart"), QStringLiteral("SST · NOAA"),
                                                   AppIcons::kMap, true, [] {}),
                                new SidebarNavItem(QStringLiteral("Fish guide"), std::nullopt, AppIcons::kSetMeal,
                                                   false, [] {}),
                                new SidebarNavItem(QStringLiteral("Settings"),
                                                   QStringLiteral(
                                                       "Units, instruments, marked points, routes, account and team"),
                                                   AppIcons::kSettings, false, [] {})},
                               px(AppScale::navItemGap(c))));
            auto* map = new MapBackdrop;
            map->setFixedHeight(80);
            new BaseControlButton(
                AppIcons::kMenu, std::nullopt, [] {}, {AppScale::of(c, 10), AppScale::of(c, 10), std::nullopt}, false,
                map);
            new BaseControlButton(
                AppIcon{}, QStringLiteral("3D"), [] {}, {AppScale::of(c, 10), AppScale::of(c, 70), std::nullopt}, false,
                map);
            new BaseControlButton(
                AppIcon{}, QStringLiteral("3D"), [] {}, {AppScale::of(c, 10), AppScale::of(c, 130), std::nullopt}, true,
                map);
            new BaseControlButton(
                AppIcons::kMyLocation, std::nullopt, [] {}, {AppScale::of(c, 10), std::nullopt, AppScale::of(c, 10)},
                true, map);
            samples.add(QStringLiteral("BaseControlButton: icon, text, text active, icon active (right)"), map);
            samples.addStretch();
            fill(page, samples.widget());
        },
        [](QWidget* page) {
            auto* open = page->findChild<ExpandableInfoCard*>(QStringLiteral("openCard"));
            TapArea* header = open->surface()->header();
            header->setOnTap(header->hasTapAction() ? std::function<void()>([open] { emit open->surface()->toggled(); })
                                                    : std::function<void()>());
            emit open->surface()->toggled();
        });
}

QWidget* settingsCard(QWidget* page, TextFieldController* host)
{
    const QWidget* c = page;
    QList<QList<QWidget*>> groups;
    groups.append(QList<QWidget*>{buildSettingsToggleRow(
                                      c, QStringLiteral("Record track in background"), [](bool) {}, true),
                                  buildSettingsToggleRow(
                                      c, QStringLiteral("Show outside coverage"), [](bool) {}, false)});
    groups.append(QList<QWidget*>{buildSettingsDropdownRow<QString>(
        c, {QStringLiteral("nm"), QStringLiteral("km"), QStringLiteral("mi")}, QStringLiteral("Distance"),
        [](const QString& v) { return v; }, [](const QString&) {}, QStringLiteral("nm"))});
    groups.append(QList<QWidget*>{
        buildSettingsTextFieldRow(c, host, QStringLiteral("Host"), [] {}, {Qt::ImhUrlCharactersOnly, false})});
    groups.append(QList<QWidget*>{
        buildSettingsActionRow(c, QStringLiteral("Location history"), [] {}, {.buttonLabel = QStringLiteral("Reset")}),
        buildSettingsActionRow(c, QStringLiteral("Export track"), [] {},
                               {.buttonLabel = QStringLiteral("Export"), .isDestructive = false}),
        buildSettingsActionRow(c, QStringLiteral("Delete all routes"), [] {},
                               {.buttonLabel = QStringLiteral("Delete"), .isDisabled = true}),
        buildSettingsActionRow(
            c, QStringLiteral("Share points"), [] {},
            {.buttonLabel = QStringLiteral("Share"), .icon = AppIcons::kShare, .isDestructive = false})});
    SettingsButton::Options scan;
    scan.buttonLabel = QStringLiteral("Scan");
    SettingsButton::Options add;
    add.buttonLabel = QStringLiteral("Add");
    add.color = QColor::fromRgba(AppPalette::kBrandBlue);
    groups.append(QList<QWidget*>{
        buildSettingsListActionsRow(c, QStringLiteral("Sources"), nullptr,
                                    {new SettingsButton(scan, [] {}), new SettingsButton(add, [] {})})});
    auto* body = column(buildSettingsGroupedRows(groups));
    return new SettingsCard(body);
}

void settingsRows(Gallery& gallery)
{
    gallery.add(
        QStringLiteral("kit-settings-rows"), {680, 1000},
        [](QWidget* page) {
            const QWidget* c = page;
            auto* host = new TextFieldController(QStringLiteral("192.168.1.20"), page);
            SampleColumn samples(page, 24, 10);
            samples.add(QStringLiteral("buildSettingsSectionHeader with infoValue"),
                        buildSettingsSectionHeader(c, QStringLiteral("Measurement units"),
                                                   QStringLiteral("4 sources")));
            samples.add(QStringLiteral("SettingsCard of grouped rows"), settingsCard(page, host));
            auto* expandable = new SettingsExpandable(QStringLiteral("Failover order"), [c] {
                auto* body = new QWidget;
                auto* layout = new QVBoxLayout(body);
                const QMarginsF pad = settingsExpandableBodyPadding(c);
                layout->setContentsMargins(px(pad.left()), px(pad.top()), px(pad.right()), px(pad.bottom()));
                layout->addWidget(
                    new SettingsIdentityRow(nullptr, true, QStringLiteral("Chartplotter (TCP 10110)"), true, nullptr));
                layout->addWidget(new SettingsIdentityRow(nullptr, false,
                                                          QStringLiteral("AIS receiver on /dev/ttyUSB0"), false,
                                                          nullptr));
                return body;
            });
            expandable->setObjectName(QStringLiteral("expandable"));
            samples.add(QStringLiteral("SettingsExpandable, open, with SettingsIdentityRow (active, idle)"),
                        new SettingsCard(expandable));
            samples.addStretch();
            fill(page, samples.widget());
        },
        [](QWidget* page) {
            emit page->findChild<SettingsExpandable*>(QStringLiteral("expandable"))->surface()->toggled();
        });

    gallery.add(
        QStringLiteral("kit-settings-menu-open"), {560, 420},
        [](QWidget* page) {
            const QWidget* c = page;
            SampleColumn samples(page);
            samples.add(QStringLiteral("SettingsMenuButton, menu open on the selected value"),
                        new SettingsCard(buildSettingsDropdownRow<QString>(
                            c,
                            {QStringLiteral("Nautical miles"), QStringLiteral("Kilometres"), QStringLiteral("Miles")},
                            QStringLiteral("Distance"), [](const QString& v) { return v; }, [](const QString&) {},
                            QStringLiteral("Kilometres"))));
            samples.addStretch();
            fill(page, samples.widget());
        },
        [](QWidget* page) { page->findChild<SettingsMenuButton*>()->openMenu(); });
}

void dialogs(Gallery& gallery)
{
    for (const bool destructive : {true, false}) {
        gallery.add(
            destructive ? QStringLiteral("kit-dialog-destructive") : QStringLiteral("kit-dialog-confirm"), {760, 520},
            [](QWidget* page) {
                auto* host = new TextFieldController(QStringLiteral("10110"), page);
                SampleColumn samples(page);
                samples.add(QStringLiteral("page under the dialog"), settingsCard(page, host));
                samples.addStretch();
                fill(page, samples.widget());
            },
            [destructive](QWidget* page) {
                if (destructive)
                    detach(showAppConfirmDialog(page, QStringLiteral("Delete all marked points?"),
                                                QStringLiteral("This removes all 24 marked points from this device. "
                                                               "It cannot be undone."),
                                                QStringLiteral("Yes, delete"), QStringLiteral("Cancel")),
                           QStringLiteral("gallery dialog"));
                else
                    detach(showAppConfirmDialog(page, QStringLiteral("Location permission"),
                                                QStringLiteral("Open the system settings to allow location access."),
                                                QStringLiteral("Open settings"), std::nullopt, false),
                           QStringLiteral("gallery dialog"));
            });
    }
}

void wideSplit(Gallery& gallery)
{
    gallery.add(QStringLiteral("kit-wide-split"), {1060, 680}, [](QWidget* page) {
        const QWidget* c = page;
        auto* host = new TextFieldController(QStringLiteral("192.168.1.20"), page);
        const QList<WideSplitItem> items{
            {QStringLiteral("Units"), QStringLiteral("nm · kn · °C · m"), AppIcons::kSettings},
            {QStringLiteral("Location track"), QStringLiteral("1.2 nm recorded"), AppIcons::kMyLocation},
            {QStringLiteral("Ship instruments"), QStringLiteral("2 sources"), AppIcons::kSailing},
            {QStringLiteral("Marked points"), QStringLiteral("24 points"), AppIcons::kPlace},
            {QStringLiteral("Account"), std::nullopt, AppIcons::kInfo}};
        auto* view = new WideSplitView(
            AppScale::pageHeaderGlassHeight(c), items, 2, [](int) {},
            new WideSplitDetail(QStringLiteral("Ship instruments"),
                                QStringLiteral("NMEA 0183 over TCP, UDP or a serial port"), settingsCard(page, host)),
            page);
        view->setGeometry(page->rect());
        new GlassHeader(AppScale::pageHeaderGlassHeight(c), page);
        new MenuButton(page);
    });
}

QWidget* pointHeader(QWidget* page)
{
    const QWidget* c = page;
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(px(AppScale::of(c, 8)));
    layout->addWidget(new PrimaryActionButton(
                          QStringLiteral("Navigate"), [] {}, AppIcons::kArrowForward),
                      1);
    layout->addWidget(new SecondaryActionButton(AppIcons::kStraighten, [] {}));
    layout->addWidget(new SecondaryActionButton(AppIcons::kShare, [] {}));
    layout->addWidget(new SecondaryActionButton(
        AppIcons::kDelete, [] {}, QColor::fromRgba(AppPalette::kDestructiveRed)));
    return new SheetHeader({.lat = 45.5, .lon = -12.25},
                           new EditableTitleField(
                               QStringLiteral("Canyon edge"), [](const QString&) {}, QStringLiteral("Name")),
                           bar, [](GeoPoint) {});
}

void bottomSheets(Gallery& gallery)
{
    gallery.add(QStringLiteral("kit-bottom-sheet-header"), {900, 720}, [](QWidget* page) {
        auto* map = new MapBackdrop(page);
        map->setGeometry(page->rect());
        DismissibleBottomSheet::Options options;
        options.header = pointHeader(page);
        options.slivers = {new QWidget};
        options.keyboardAware = true;
        new DismissibleBottomSheet(options, map);
    });
    gallery.add(QStringLiteral("kit-bottom-sheet-preview"), {900, 720}, [](QWidget* page) {
        const QWidget* c = page;
        auto* map = new MapBackdrop(page);
        map->setGeometry(page->rect());
        DetailGroupBuilder navigation;
        navigation.add(QStringLiteral("Speed"), QStringLiteral("7.2 kn"));
        navigation.add(QStringLiteral("Course"), QStringLiteral("181°"));
        navigation.addIf(true, QStringLiteral("Heading"), QStringLiteral("179°"));
        DetailGroupBuilder identification;
        identification.add(QStringLiteral("MMSI"), QStringLiteral("227006760"));
        identification.add(QStringLiteral("Call sign"), QStringLiteral("FQRP"));
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(px(AppScale::of(c, 12)), px(AppScale::of(c, 16)), px(AppScale::of(c, 12)), 0);
        layout->addWidget(new DetailRowGroup(QStringLiteral("Navigation"), navigation.buildViews()));
        layout->addWidget(new DetailRowGroup(QStringLiteral("Identification"), identification.buildViews()));
        layout->addWidget(new DetailRowGroup(QStringLiteral("Voyage"), {}));
        DismissibleBottomSheet::Options options;
        auto* title = new StyledText(QStringLiteral("PELAGIA"), AppScale::pageTitle(c));
        options.header = new SheetHeader({.lat = 47.1, .lon = -5.5}, title);
        options.slivers = {body};
        options.openToPreview = true;
        options.maxSize = 0.93;
        new DismissibleBottomSheet(options, map);
    });
}

void pickers(Gallery& gallery)
{
    gallery.add(QStringLiteral("kit-pickers"), {640, 620}, [](QWidget* page) {
        const QWidget* c = page;
        auto* map = new MapBackdrop(page);
        map->setGeometry(page->rect());
        // Triggers at the right edge, 72 + n × (40 + 2) units above the bottom.
        const std::tuple<int, std::optional<QString>, AppIcon, AppIcon, bool> triggers[] = {
            {1, QStringLiteral("Jun 12"), AppIcons::kCalendarToday, AppIcon{}, false},
            {2, QStringLiteral("SST"), AppIcons::kLayers, AppIcons::kLayersClear, true},
            {3, QString(), AppIcons::kTune, AppIcons::kDoneAll, true},
        };
        for (const auto& [n, label, icon, activeIcon, active] : triggers) {
            auto* trigger = new PickerTriggerButton(
                label, icon, activeIcon, active, [] {}, map);
            const int y = page->height() - px(AppScale::of(c, 72 + n * 42)) - trigger->child()->height() - 2;
            trigger->move(page->width() - trigger->width() + 2, y);
        }
        auto* list = new QWidget(map);
        auto* layout = new QVBoxLayout(list);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const double width = AppScale::of(c, 150);
        auto* header = row({new PickerCloseButton([] {}), new PickerIconButton(AppIcons::kRefresh, std::nullopt, [] {}),
                            new PickerIconButton(AppIcon{}, QStringLiteral("3D"), [] {})},
                           0);
        layout->addWidget(header);
        layout->addWidget(new PickerOptionButton(
            QStringLiteral("Sea surface temp."), true, false, [] {}, width));
        layout->addWidget(new PickerOptionButton(
            QStringLiteral("Chlorophyll"), false, true, [] {}, width));
        layout->addWidget(new PickerOptionButton(
            QStringLiteral("Currents"), false, false, [] {}, width));
        auto* instruments = new QWidget;
        auto* rows = new QHBoxLayout(instruments);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        rows->addWidget(
            new PickerRail({{2, AppIcons::kBolt, AppIcons::kBrightness6, QStringLiteral("Near real time"), QString()},
                            {1, AppIcons::kNorthEast, AppIcons::kNorthEast, QString(), QString()}},
                           AppScale::of(c, 30) + 4, AppScale::of(c, 2), AppScale::of(c, 20), AppScale::of(c, 20)),
            0, Qt::AlignTop);
        auto* subs = new QWidget;
        auto* subLayout = new QVBoxLayout(subs);
        subLayout->setContentsMargins(0, 0, 0, 0);
        subLayout->setSpacing(px(AppScale::of(c, 2)) - 4 + 4);
        subLayout->addWidget(new PickerSubOptionButton(
            QStringLiteral("NOAA Geo-polar"), true, [] {}, width - AppScale::of(c, 40)));
        subLayout->addWidget(new PickerSubOptionButton(
            QStringLiteral("NASA MUR"), false, [] {}, width - AppScale::of(c, 40)));
        subLayout->addWidget(new PickerSubOptionButton(
            QStringLiteral("GOES hourly"), false, [] {}, width - AppScale::of(c, 40)));
        rows->addWidget(subs, 0, Qt::AlignTop);
        layout->addWidget(instruments);
        list->move(page->width() - px(width) - px(AppScale::of(c, 40)) - 60, 40);
        list->resize(list->sizeHint());
    });
}

void coordinates(Gallery& gallery)
{
    gallery.add(QStringLiteral("kit-coordinates"), {640, 330}, [](QWidget* page) {
        SampleColumn samples(page);
        samples.add(QStringLiteral("MetadataRow, editable"),
                    new MetadataRow({.lat = 45.5, .lon = -12.25}, nullptr, [](GeoPoint) {}));
        samples.add(QStringLiteral("MetadataRow, read-only"),
                    new MetadataRow({.lat = -33.8688, .lon = 151.2093}, nullptr, {}));
        auto* map = new MapBackdrop;
        map->setFixedHeight(70);
        EditableCoordinateText::Options options;
        options.editable = true;
        options.useInfoStyle = true;
        options.color = QColor(Qt::black);
        options.fontWeight = 600;
        auto* over = new EditableCoordinateText(QStringLiteral("45°30'00\"N"), options, map);
        over->setGeometry(16, 18, 240, 30);
        samples.add(QStringLiteral("EditableCoordinateText in the overlay style"), map);
        samples.addStretch();
        fill(page, samples.widget());
    });
}

} // namespace

void addKitPages(Gallery& gallery)
{
    textStyles(gallery);
    cardsAndButtons(gallery);
    settingsRows(gallery);
    dialogs(gallery);
    wideSplit(gallery);
    bottomSheets(gallery);
    pickers(gallery);
    coordinates(gallery);
}
