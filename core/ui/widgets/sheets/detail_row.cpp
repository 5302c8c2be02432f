/*
 * Lays out one details line as label, dotted leader and value in a horizontal row, where the
 * leader alone stretches and so pushes the value to the right. The leader is a private widget that
 * asks DetailRow::leaderDotCount() for its number of dots at each repaint, so the dots follow the
 * row's width.
 */
#include "core/ui/widgets/sheets/detail_row.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/info_text_style.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

class Leader final : public QWidget {
public:
    explicit Leader(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // With no minimum of its own, the leader gives up its width first in a narrow row and then
        // shows no dots.
        setMinimumWidth(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double dotWidth = AppScale::of(this, 2);
        const double dotHeight = AppScale::of(this, 1);
        const double margin = AppScale::of(this, 2);
        const QColor color = AppPalette::withAlpha(AppPalette::kToolkitGrey, 64);
        const double y = (height() - dotHeight) / 2;
        double x = 0;
        for (int i = 0; i < DetailRow::leaderDotCount(width()); ++i) {
            // A gap goes on both sides of each dot: unscaled, a step is 2 + 2 + 2 = 6, so the
            // first dot starts at x 2 and the second at 8.
            x += margin;
            painter.fillRect(QRectF(x, y, dotWidth, dotHeight), color);
            x += dotWidth + margin;
        }
    }
};

} // namespace

// A width of 20 gives 3 dots, since 20 / 6 = 3.33; widths below 6, zero and negative ones
// included, give none.
int DetailRow::leaderDotCount(double width)
{
    return width > 0 ? static_cast<int>(std::floor(width / 6.0)) : 0;
}

DetailRow::DetailRow(DetailRowData data, QWidget* parent) : QWidget(parent), _data(std::move(data))
{
    const QWidget* c = parent;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(AppScale::of(c, 12)), px(AppScale::of(c, 5)), px(AppScale::of(c, 12)),
                            px(AppScale::of(c, 5)));
    row->setSpacing(0);
    TextStyle labelStyle;
    labelStyle.size = AppScale::of(c, 13);
    labelStyle.color = QColor::fromRgba(AppPalette::kGrey);
    auto* label = new StyledText(_data.label, labelStyle, this);
    label->setWrap(false);
    row->addWidget(label);
    row->addSpacing(px(AppScale::of(c, 8)));
    _leader = new Leader(this);
    row->addWidget(_leader, 1);
    row->addSpacing(px(AppScale::of(c, 8)));
    auto* value = new StyledText(_data.value,
                                 InfoTextStyle::mono(QColor::fromRgba(AppPalette::kInk), AppScale::of(c, 13), 600),
                                 this);
    value->setWrap(false);
    row->addWidget(value);
}
