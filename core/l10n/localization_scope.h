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
// It is also the one place that decides the layout direction: each load sets the application's
// direction from the resolved language (right to left for Arabic and Hebrew), before
// catalogueChanged(), so views rebuilt on that signal already lay out in the new direction.
// The toolkit does not take it from the system locale by itself.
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
    // The direction of the resolved language; left to right before the first load.
    Qt::LayoutDirection layoutDirection() const;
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
