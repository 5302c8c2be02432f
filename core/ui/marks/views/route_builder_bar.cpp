/*
 * Turns the route builder's state into one line of text in the sliding bar. Every change of the
 * routes view model runs rebuild(), which removes the row when nothing is being built, creates it
 * on the first change after that, and otherwise only replaces the text. The row belongs to the
 * base class; _text merely points into it and tells whether a row exists.
 */
#include "core/ui/marks/views/route_builder_bar.h"

#include "core/ui/marks/view_models/route_bar_text.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/log_categories.h"

#include <QHBoxLayout>

RouteBuilderBar::RouteBuilderBar(RouteViewModel& routes, QWidget* area) : RouteBarPlacement(area), _routes(routes)
{
    setObjectName(QStringLiteral("RouteBuilderBar"));
    connect(&_routes, &RouteViewModel::changed, this, &RouteBuilderBar::rebuild);
    rebuild();
}

QString RouteBuilderBar::text() const
{
    return _text ? _text->text() : QString();
}

void RouteBuilderBar::rebuild()
{
    if (_routes.buildMode() == BuildMode::none) {
        // Cleared together with the row, which setRow() deletes later; otherwise text() and the
        // next rebuild would use a label about to vanish.
        _text = nullptr;
        setRow(nullptr);
        return;
    }
    const QString text = routeBuilderText(_routes);
    if (!_text) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        _text = new StyledText(QString(),
                               InfoTextStyle::mono(QColor::fromRgba(AppPalette::kInk), AppScale::of(this, 16), 600),
                               row);
        _text->setWrap(false);
        layout->addWidget(_text);
        setRow(row);
    }
    // Changes that leave the text as it was neither set it again nor repeat the log line.
    if (_text->text() != text) {
        _text->setText(text);
        _text->setAccessibleName(text);
        // Also for tests of the running program, which read it from the log.
        qCDebug(lcMarks).noquote() << "Route builder bar:" << text;
    }
    // Hidden while there is no text, so an empty bar keeps its height.
    _text->setVisible(!text.isEmpty());
    // setRow() placed the bar while the label was still empty, so it is laid out again with the
    // present text.
    place();
}
