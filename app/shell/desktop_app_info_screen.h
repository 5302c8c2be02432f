#pragma once

#include "core/ui/info/views/app_info_screen.h"

class DeploymentConfig;

// The information tab of the desktop program: the built-in questions, and the support e-mail
// with the subject "Kelvara Stavrine" to the deployment's support address; the legal pages are
// the deployment's too.
class DesktopAppInfoScreen final : public AppInfoScreen {
    Q_OBJECT
public:
    static inline const QString kMailSubject = QStringLiteral("Kelvara Stavrine");

    DesktopAppInfoScreen(const DeploymentConfig& config, QWidget* parent);
};
