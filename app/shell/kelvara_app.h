#pragma once

#include <QMainWindow>

#include <functional>

class LocalizationScope;
class PreferenceStore;
class ServiceScope;

// The root view: the application window with the application-wide service scope, the theme
// and the localization of the whole application, and the home screen as its only page.
//
// When the preference store cannot keep settings and points, the window tells the user once
// (StoreFailureNotice).
//
// Its scope holds the settings model, created on the first lookup and not before, and
// whatever the entry point provides (the account and team services once they exist). It owns
// nothing else: the home screen's objects belong to the home screen.
class KelvaraApp final : public QMainWindow {
    Q_OBJECT
public:
    // Puts the entry point's application-wide objects into the scope (not owned by it).
    using ScopeProvider = std::function<void(ServiceScope& scope)>;
    // Builds the home screen below the scope (the scope can already be searched from it).
    using HomeBuilder = std::function<QWidget*(QWidget* parent)>;

    // Page background, off-white #F9F7EF; primary colour, brand blue #043484.
    static constexpr unsigned kPageBackground = 0xFFF9F7EF;
    static constexpr unsigned kPrimary = 0xFF043484;

    // `preferences` must outlive the window. `provide` runs before the home is built.
    KelvaraApp(PreferenceStore& preferences, ScopeProvider provide, HomeBuilder home, QWidget* parent = nullptr);
    ~KelvaraApp() override;

    ServiceScope& scope() const { return *_scope; }
    LocalizationScope& localization() const { return *_localization; }
    QWidget* home() const { return centralWidget(); }

    // The application's palette and fonts: the bundled faces loaded (icons, Roboto Mono), Inter
    // where installed, the page background and the primary colour above.
    static void applyTheme();

private:
    ServiceScope* _scope;
    LocalizationScope* _localization;
};
