/*
 * Puts a title, a chevron and a lazily supplied body into an ExpandableSurface and holds the open
 * state for it. The surface reports a toggle, this class flips its flag, hands the new value back
 * to the surface and then tells its own listeners.
 */
#include "core/ui/widgets/settings/settings_expandable.h"

#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/settings/settings_rows.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsExpandable::SettingsExpandable(const QString& title, std::function<QWidget*()> body, QWidget* parent,
                                       bool expanded)
    : QWidget(parent), _expanded(expanded)
{
    const QWidget* c = parent;
    // The parent pointer and the title are captured by copy, so the lambda doesn't depend on the
    // constructor's locals.
    auto header = [c, title](ExpandChevron* chevron) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* text = new StyledText(title, AppScale::settingsLabel(c), row);
        layout->addWidget(text, 1);
        layout->addWidget(chevron, 0, Qt::AlignVCenter);
        return row;
    };
    _surface = new ExpandableSurface(
        _expanded, header, std::move(body), AppScale::settingsCardPadding(c), [] { return buildSettingsDivider(); },
        this);
    connect(_surface, &ExpandableSurface::toggled, this, [this] {
        _expanded = !_expanded;
        // The flag and the surface are both updated before the signal, so a slot that calls
        // isExpanded() reads the new state.
        _surface->setExpanded(_expanded);
        emit expandedChanged(_expanded);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_surface);
}
