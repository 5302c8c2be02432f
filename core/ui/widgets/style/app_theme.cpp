/*
 * Looks up the theme through ServiceScope; the static fallback keeps the returned reference valid.
 */
#include "core/ui/widgets/style/app_theme.h"

#include "core/utils/service_scope.h"

const AppTheme& AppTheme::of(const QObject* context)
{
    static const AppTheme kDefault;
    if (const AppTheme* theme = ServiceScope::find<AppTheme>(context))
        return *theme;
    return kDefault;
}
