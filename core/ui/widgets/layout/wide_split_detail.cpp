/*
 * Builds the whole pane in its constructor: the viewport gets its background, then a content
 * widget is filled from top to bottom and handed to setWidget(), which takes ownership. The child
 * passed in becomes part of that content and is deleted with it.
 */
#include "core/ui/widgets/layout/wide_split_detail.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

WideSplitDetail::WideSplitDetail(std::optional<QString> title, std::optional<QString> caption, QWidget* child,
                                 QWidget* parent)
    : QScrollArea(parent), _child(child)
{
    setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width, as there is no horizontal bar to reach
    // anything wider.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's paper shows behind the pane.
    QPalette paper = viewport()->palette();
    paper.setColor(QPalette::Window, QColor::fromRgba(AppPalette::kPaper));
    viewport()->setPalette(paper);
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);

    const QWidget* c = parent;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(px(AppScale::of(c, 28)), px(AppScale::of(c, 10)), px(AppScale::of(c, 28)),
                               px(AppScale::of(c, 40)));
    column->setSpacing(0);
    // The gap of of(20) comes only with a title or caption, so a bare child starts right below the
    // top padding.
    if (title) {
        column->addWidget(new StyledText(*title, AppScale::pageTitle(c), content));
        if (caption) {
            column->addSpacing(px(AppScale::of(c, 8)));
            column->addWidget(new StyledText(*caption, AppScale::caption(c), content));
        }
        column->addSpacing(px(AppScale::of(c, 20)));
    } else if (caption) {
        column->addWidget(new StyledText(*caption, AppScale::caption(c), content));
        column->addSpacing(px(AppScale::of(c, 20)));
    }
    column->addWidget(child);
    // Takes up spare height so that short content stays at the top.
    column->addStretch(1);
    setWidget(content);
}
