/*
 * Runs the GoogleTest suite with a Qt application object alive, a QApplication when
 * KORVELA_TEST_WIDGETS is defined and a QCoreApplication otherwise.
 */
#ifdef KORVELA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform on construction; a value
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
