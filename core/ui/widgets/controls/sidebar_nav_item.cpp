/*
 * Builds a tappable list entry and paints its background. The constructor lays out an optional
 * icon beside a column of text, then leaves all selection-dependent styling to setSelected, which
 * also restyles the entry later. paintEvent combines that selection with the press and hover state
 * kept by TapArea. The child views let mouse events through, so a press on the text or icon lands
 * on the entry itself.
 */
#include "core/ui/widgets/controls/sidebar_nav_item.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/icon_view.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Layout margins and spacings are whole pixels; rounding to the nearest turns 7.6 into 8, where a
// plain cast would cut it to 7.
int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

SidebarNavItem::SidebarNavItem(const QString& title, std::optional<QString> subtitle, AppIcon icon, bool isSelected,
                               std::function<void()> onTap, QWidget* parent)
    : TapArea(parent), _selected(isSelected)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(std::move(onTap));
    setAccessibleName(title);
    const QMarginsF padding = AppScale::navItemPadding(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(padding.left()), px(padding.top()), px(padding.right()), px(padding.bottom()));
    row->setSpacing(0);
    // A null icon adds neither a view nor a gap, so the text starts right at the left padding and
    // _icon stays null.
    if (!icon.isNull()) {
        _icon = new IconView(icon, AppScale::navIconSize(parent), QColor(), this);
        _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        row->addSpacing(px(AppScale::navIconGap(parent)));
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    _title = new StyledText(title, AppScale::navTitle(parent, isSelected), this);
    _title->setWrap(false);
    _title->setEllipsis(true);
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(_title);
    if (subtitle) {
        column->addSpacing(px(AppScale::of(parent, 2)));
        _subtitle = new StyledText(*subtitle, AppScale::navSubtitle(parent, isSelected), this);
        _subtitle->setWrap(false);
        _subtitle->setMaxLines(1);
        _subtitle->setEllipsis(true);
        _subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(_subtitle);
    }
    row->addLayout(column, 1);
    // Must come last: it needs _title and the optional views in place, and it gives the icon its
    // first valid colour.
    setSelected(isSelected);
}

void SidebarNavItem::setSelected(bool selected)
{
    _selected = selected;
    const QWidget* c = parentWidget();
    if (_icon)
        _icon->setColor(QColor::fromRgba(selected ? AppPalette::kWhite : AppPalette::kInk));
    _title->setStyle(AppScale::navTitle(c, selected));
    if (_subtitle)
        _subtitle->setStyle(AppScale::navSubtitle(c, selected));
    update();
}

void SidebarNavItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = AppScale::navRadius(this);
    QColor fill = _selected ? QColor::fromRgba(AppPalette::kBrandBlue) : QColor(Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), radius, radius);
    // The tint is a second layer over the fill, and a press outranks hover: alpha 40 against 16 in
    // white when selected, 26 against 10 in ink otherwise.
    if (isPressed() || isHovered()) {
        const QColor overlay = _selected ? AppPalette::withAlpha(AppPalette::kWhite, isPressed() ? 40 : 16)
                                         : AppPalette::withAlpha(AppPalette::kInk, isPressed() ? 26 : 10);
        painter.setBrush(overlay);
        painter.drawRoundedRect(rect(), radius, radius);
    }
}
