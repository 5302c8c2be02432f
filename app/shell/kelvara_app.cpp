/*
 * Sets up what the whole application shares before any screen exists: the service scope, the
 * localization and the theme, and then puts the home screen into the window. The order carries the
 * design, since the home builder may already look up services and texts while it runs.
 */
#include "app/shell/kelvara_app.h"

#include "core/l10n/app_locale.h"
#include "core/l10n/app_localizations_delegate.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/settings/view_models/settings_coordinate_formatter.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/settings/view_models/store_health_view_model.h"
#include "core/ui/settings/views/store_failure_notice.h"
#include "core/ui/widgets/style/app_fonts.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

KelvaraApp::KelvaraApp(PreferenceStore& preferences, ScopeProvider provide, HomeBuilder home, QWidget* parent)
    : QMainWindow(parent)
    , _scope(new ServiceScope(this))
    , _localization(new LocalizationScope(this, &AppLocalizationsDelegate::instance()))
{
    setWindowTitle(QStringLiteral("Kelvara"));
    // A store that cannot keep settings and points is told to the user once the window shows.
    new StoreFailureNotice(this, *new StoreHealthViewModel(preferences, this));
    // Only the factory is stored here. It holds the store by reference and may run at any later
    // lookup.
    _scope->provideLazy<SettingsViewModel>([&preferences] { return std::make_unique<SettingsViewModel>(preferences); });
    // Views that show coordinates format them through this, in the settings' format.
    _scope->provideLazy<CoordinateFormatter>([scope = _scope]() -> std::unique_ptr<CoordinateFormatter> {
        // The first lookup of the formatter also creates the settings model, if nothing has asked
        // for it yet.
        return std::make_unique<SettingsCoordinateFormatter>(*scope->get<SettingsViewModel>());
    });
    if (provide)
        provide(*_scope);
    _localization->setPreferredLocales(AppLocale::systemPreferred());
    applyTheme();
    if (home)
        setCentralWidget(home(this));
}

// Scope and localization have the window as parent and so outlive this body. Without a home,
// takeCentralWidget() gives null and the delete does nothing.
KelvaraApp::~KelvaraApp()
{
    // The home screen goes first: its views still look things up in the scope as they go.
    delete takeCentralWidget();
}

void KelvaraApp::applyTheme()
{
    if (const AppFonts::Report& fonts = AppFonts::load(); !fonts.complete())
        qCWarning(lcApp).noquote() << "Bundled fonts missing (the system's faces stand in):"
                                   << fonts.missing.join(QStringLiteral(", "));
    const QColor background = QColor::fromRgba(kPageBackground);
    const QColor primary = QColor::fromRgba(kPrimary);
    // Starts from the palette in use, so the roles not set below keep their colours.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Highlight, primary);
    palette.setColor(QPalette::Link, primary);
    QApplication::setPalette(palette);
    if (QFontDatabase::families().contains(QStringLiteral("Inter"))) {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("Inter"));
        QApplication::setFont(font);
    }
}
