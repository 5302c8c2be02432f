/*
 * Lays out one fixed-height row from left to right: optional leading view, status dot, name,
 * optional trailing view. The row's metrics are read from the parent once, during construction.
 * The active flag is also fixed there, and no setter changes it.
 */
#include "core/ui/widgets/settings/settings_identity_row.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/settings_metrics.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

class StatusDot final : public QWidget {
public:
    StatusDot(bool active, int side, QWidget* parent) : QWidget(parent), _active(active)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An inactive dot paints nothing but keeps its fixed size, so names start at the same x in
        // active and inactive rows with equal leading views.
        if (!_active)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(AppPalette::kActiveGreen));
        painter.drawEllipse(rect());
    }

private:
    bool _active;
};

} // namespace

SettingsIdentityRow::SettingsIdentityRow(QWidget* leading, bool active, const QString& name, bool emphasised,
                                         QWidget* trailing, QWidget* parent)
    : QWidget(parent), _active(active)
{
    // One rounded value serves as both the dot's diameter and the gap after it, so the two stay
    // equal at each scale.
    const int side = static_cast<int>(std::lround(AppScale::of(parent, 8)));
    setFixedHeight(static_cast<int>(std::lround(settingsRowHeight(parent))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);
    _dot = new StatusDot(active, side, this);
    row->addWidget(_dot, 0, Qt::AlignVCenter);
    row->addSpacing(side);
    _name = new StyledText(name, AppScale::settingsIdentity(parent, emphasised), this);
    _name->setWrap(false);
    _name->setMaxLines(1);
    _name->setEllipsis(true);
    // The name is the one item with a stretch, so it takes the free width and pushes the trailing
    // view to the right edge.
    row->addWidget(_name, 1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
}
