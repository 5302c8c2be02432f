#include "app/shell/desktop_app_info_screen.h"

#include "app/shell/faq_data.h"
#include "app/shell/support_email.h"
#include "core/utils/deployment_config.h"

DesktopAppInfoScreen::DesktopAppInfoScreen(const DeploymentConfig& config, QWidget* parent)
    : AppInfoScreen(
        getFaqData,
        [address = config.value(DeploymentKey::kSupportEmail)]() -> QCoro::Task<> {
            return launchSupportEmail(address, kMailSubject);
        },
        SupportCard::Links{QUrl(config.value(DeploymentKey::kPrivacyPolicyUrl)),
                           QUrl(config.value(DeploymentKey::kTermsOfUseUrl))},
        parent)
{
}
