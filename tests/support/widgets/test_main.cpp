// GoogleTest entry of the tests of views: one application object for the whole run, the
// program's own (an exception escaping an event handler is caught there), on the offscreen
// platform unless a display was given.
#include <gtest/gtest.h>

#include "support/process_state_reset.h"
#include "support/test_support.h"

#include "shell/ui/guarded_application.h"

int main(int argc, char** argv) {
    const vorlen::test::ProcessHome ownHome;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The web view's tests load the web engine after the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vorlen::GuardedApplication app(argc, argv);
    // Caught, the error would pass unseen: it fails the running test (a test expecting one
    // replaces the observer).
    vorlen::GuardedApplication::setErrorObserver([](const QString& error) {
        ADD_FAILURE() << "uncaught error in an event handler: " << error.toStdString();
    });
    ::testing::InitGoogleTest(&argc, argv);
    vorlen::test::resetProcessStateBeforeEachTest();
    return RUN_ALL_TESTS();
}
