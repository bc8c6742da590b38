// GoogleTest entry of the core tests: one QGuiApplication for the whole run (images, clipboard),
// on the offscreen platform unless a display was given. Nothing here links Qt Widgets, so a core
// test that reaches for a widget does not build.
#include <gtest/gtest.h>

#include "support/process_state_reset.h"
#include "support/test_support.h"

#include <QGuiApplication>

int main(int argc, char** argv) {
    const vorlen::test::ProcessHome ownHome;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    vorlen::test::resetProcessStateBeforeEachTest();
    return RUN_ALL_TESTS();
}
