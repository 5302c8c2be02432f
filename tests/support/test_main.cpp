#include <QApplication>

#include <gtest/gtest.h>

// One Qt application for every test of an executable. The offscreen platform is used unless
// a test environment asks for another (the web-view tests need a real X server).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KelvaraTests"));
    QApplication::setApplicationName(QStringLiteral("kelvara-tests"));
    return RUN_ALL_TESTS();
}
