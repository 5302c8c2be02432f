#include "core/ui/map/views/zoom_to_user_button.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/navigation/view_models/zoom_to_user_action.h"
#include "core/ui/widgets/layout/app_confirm_dialog.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/utils/async/detach.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

ZoomToUserButton::ZoomToUserButton(MapViewModel& map, OwnLocationFeed& location, QWidget* stack)
    : BaseControlButton(kNearMe, std::nullopt, {},
                        Placement{.top = AppScale::of(stack, 178), .right = AppScale::of(stack, 10)}, false, stack)
    , _map(map)
    , _location(location)
{
    setObjectName(QStringLiteral("ZoomToUserButton"));
    setOnTap([this] { zoomToUser(); });
}

void ZoomToUserButton::zoomToUser()
{
    QPointer<ZoomToUserButton> self(this);
    ZoomToUserAction::Hooks hooks;
    hooks.stillShown = [self] { return self && self->isVisible(); };
    hooks.confirmOpenSettings = [self]() -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const LocalizationScope* localization = LocalizationScope::nearest(self);
        const AppLocalizations* texts = localization ? localization->catalogue() : nullptr;
        if (!texts)
            co_return false;
        const std::optional<bool> answer = co_await showAppConfirmDialog(self, texts->dialogPermissionDeniedTitle(),
                                                                         texts->dialogLocationPermissionMessage(),
                                                                         texts->dialogOpenSettings(),
                                                                         texts->dialogCancel(), false);
        co_return answer.value_or(false);
    };
    // The desktop has no location settings page of its own to open.
    hooks.openLocationSettings = [] {};
    detach(ZoomToUserAction::run(_map, _location, std::move(hooks)), QStringLiteral("zoom to own position"));
}
