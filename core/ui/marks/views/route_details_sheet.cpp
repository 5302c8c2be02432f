/*
 * Builds a row of two buttons and a label for the selected route and keeps it in step with the
 * route view model. The changed signal leads to rebuild, which either removes the row or creates
 * it once and afterwards refreshes only the label. A null _text stands for "no row", so it decides
 * between creating and refreshing. The buttons act on the route selected when they are pressed,
 * not on the one the row was built for.
 */
#include "core/ui/marks/views/route_details_sheet.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_bar_text.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/widgets/controls/secondary_action_button.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>

#include <cmath>

RouteDetailsSheet::RouteDetailsSheet(RouteViewModel& routes, AnnotationViewModel& annotations, ShareRoute shareRoute,
                                     QWidget* area)
    : RouteBarPlacement(area), _routes(routes), _annotations(annotations), _share(std::move(shareRoute))
{
    setObjectName(QStringLiteral("RouteDetailsSheet"));
    connect(&_routes, &RouteViewModel::changed, this, &RouteDetailsSheet::rebuild);
    rebuild();
}

QString RouteDetailsSheet::text() const
{
    return _text ? _text->text() : QString();
}

void RouteDetailsSheet::rebuild()
{
    if (!_routes.selectedRoute() || !_routes.showRouteDetails()) {
        // The label is a child of the row, so the pointer is dropped along with it; a stale one
        // would make the next rebuild skip creating a row and write to the old label.
        _text = nullptr;
        setRow(nullptr);
        return;
    }
    if (!_text) {
        const QWidget* c = this;
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* share = new SecondaryActionButton(
            AppIcons::kShare, [this] { shareRoute(); }, std::nullopt, row);
        share->setObjectName(QStringLiteral("RouteShareButton"));
        layout->addWidget(share);
        layout->addSpacing(static_cast<int>(std::lround(AppScale::of(c, 12))));
        auto* remove = new SecondaryActionButton(
            AppIcons::kDelete, [this] { deleteRoute(); }, QColor::fromRgba(AppPalette::kDestructiveRed), row);
        remove->setObjectName(QStringLiteral("RouteDeleteButton"));
        layout->addWidget(remove);
        layout->addStretch(1);
        _text = new StyledText(QString(),
                               InfoTextStyle::mono(QColor::fromRgba(AppPalette::kInk), AppScale::of(c, 16), 600), row);
        _text->setWrap(false);
        layout->addWidget(_text);
        setRow(row);
    }
    const QString text = routeDetailsText(_routes);
    _text->setText(text);
    _text->setAccessibleName(text);
    // Runs after the text is set, on refreshes too, because an unwrapped label changes its width
    // with its text.
    place();
}

void RouteDetailsSheet::shareRoute()
{
    const std::optional<MapRoute> route = _routes.selectedRoute();
    if (!route || !_share)
        return;
    const AppLocalizations* texts = AppLocalizations::of(this);
    _share(routeSharePoints(_annotations, *route), texts ? texts->shareRouteTitle() : QStringLiteral("Share Route"));
}

void RouteDetailsSheet::deleteRoute()
{
    // Works on a copy, so the id stays readable while the deletion changes the selection.
    if (const std::optional<MapRoute> route = _routes.selectedRoute())
        _routes.deleteRouteAndPoints(route->id);
}
