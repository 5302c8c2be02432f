#include "core/l10n/localization_scope.h"

#include "core/l10n/app_localizations_delegate.h"
#include "core/l10n/locale_resolution.h"
#include "core/l10n/text_direction.h"
#include "core/utils/log_categories.h"

#include <QGuiApplication>

LocalizationScope::LocalizationScope(QObject* owner, const AppLocalizationsDelegate* delegate)
    : QObject(owner), _delegate(delegate ? delegate : &AppLocalizationsDelegate::instance())
{
}

LocalizationScope::~LocalizationScope() = default;

void LocalizationScope::setPreferredLocales(const QList<AppLocale>& preferred)
{
    const AppLocale resolved = resolveAppLocale(preferred, supportedAppLocales());
    if (_catalogue && resolved == _locale)
        return;
    if (!_delegate->isSupported(resolved))
        return;
    AppLocalizationsLookup loaded = _delegate->load(resolved);
    if (!loaded) {
        // The resolved locale is always a supported entry; keep the current texts if not.
        qCWarning(lcL10n).noquote() << loaded.error();
        return;
    }
    _locale = resolved;
    _catalogue = std::move(loaded).value();
    // Without a GUI application (a console tool) there is no layout to direct.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(layoutDirection());
    emit catalogueChanged();
}

Qt::LayoutDirection LocalizationScope::layoutDirection() const
{
    return _catalogue ? TextDirection::of(_locale) : Qt::LeftToRight;
}

const LocalizationScope* LocalizationScope::nearest(const QObject* from)
{
    for (const QObject* node = from; node; node = node->parent()) {
        if (const auto* scope = node->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}

// The scope is what holds the catalogue, so the lookup lives here: the catalogue classes know
// nothing of scopes.
const AppLocalizations* AppLocalizations::of(const QObject* viewPosition)
{
    const LocalizationScope* scope = LocalizationScope::nearest(viewPosition);
    return scope ? scope->catalogue() : nullptr;
}
