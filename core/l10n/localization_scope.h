#pragma once

#include "core/l10n/app_localizations.h"

#include <QList>
#include <QObject>

#include <memory>

class AppLocalizationsDelegate;

// The localization scope of a view tree: attached to the root view, it resolves the user's
// preferred locales against the supported list, loads the catalogue of the resolved locale
// through the delegate and makes it reachable from every view below the root
// (AppLocalizations::of). It loads again only when the resolved locale changes, and then emits
// catalogueChanged() so that views re-read their texts.
class LocalizationScope final : public QObject {
    Q_OBJECT
public:
    // Attaches a scope to `owner`; it loads nothing until setPreferredLocales() is called.
    // The delegate must outlive the scope.
    explicit LocalizationScope(QObject* owner, const AppLocalizationsDelegate* delegate = nullptr);
    ~LocalizationScope() override;

    // Resolves `preferred` (most preferred first) against supportedAppLocales().
    void setPreferredLocales(const QList<AppLocale>& preferred);

    AppLocale locale() const { return _locale; }
    // The loaded catalogue; nullptr before the first load.
    const AppLocalizations* catalogue() const { return _catalogue.get(); }

    // The nearest scope attached at or above `from`, or nullptr.
    static const LocalizationScope* nearest(const QObject* from);

signals:
    void catalogueChanged();

private:
    const AppLocalizationsDelegate* _delegate;
    AppLocale _locale;
    std::unique_ptr<AppLocalizations> _catalogue;
};
