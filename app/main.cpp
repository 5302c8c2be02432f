#include "core/utils/deployment_config.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationName(QStringLiteral("Kelvara"));

    const DeploymentConfig config = DeploymentConfig::load(QApplication::arguments());
    Q_UNUSED(config);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvara"));
    auto* placeholder = new QLabel(QStringLiteral("Kelvara"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
