// The window closed right after it left its home page: the page left for the event loop to
// delete must not outlive the session whose controllers it uses.
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTest>

#include "notes/ui/content_page.h"
#include "settings_page_fixture.h"
#include "shell/ui/main_page.h"

namespace {

class ShellTeardownTest : public vorlen::test::SettingsWindowTest {};

// Leaving home (the sign-in page after a sign-out, the splash page) defers the old page's
// delete to the event loop; a quit before the loop turns again closes the window first.
TEST_F(ShellTeardownTest, AWindowClosedRightAfterLeavingHomeTakesTheOldPageWithIt) {
    for (const QString& route : {QStringLiteral("/login"), QStringLiteral("/splash")}) {
        SCOPED_TRACE(route.toStdString());
        startWith();
        QPointer<vorlen::MainPage> page = shell->mainPage();
        ASSERT_NE(page, nullptr);
        QPointer<vorlen::notes::ui::ContentPage> notes =
            page->findChild<vorlen::notes::ui::ContentPage*>("notesPage");
        ASSERT_NE(notes, nullptr);

        shell->replaceAll(route);
        EXPECT_FALSE(page.isNull()) << "the page goes once the handler that left it has returned";
        shell.reset();
        EXPECT_TRUE(page.isNull()) << "the closed window's old page is gone with its session";
        EXPECT_TRUE(notes.isNull());
        // The event loop's deferred deletes find nothing left of the closed window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
