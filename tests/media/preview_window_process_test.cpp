#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "controls/media/image_preview_window_manager.h"
#include "shell/window_hub.h"
#include "shell/window_hub_window_service.h"
#include "support/test_support.h"

namespace vorlen::controls {
namespace {

using vorlen::test::waitUntil;

// Looks one folder above the test binary, so the result doesn't depend on the current directory.
QString program() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../vorlen_desktop"));
}

// The id is captured by value because the loader runs after this function has returned. Width and
// height are filled in, so the window can be sized although the address points at no existing
// file.
editor::ImagePreviewOpener::Loader oneImage(const QString& id) {
    return [id]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> {
        Media m;
        m.id = id;
        m.path = "test/7/image/" + id + ".png";
        m.url = "/nowhere/" + id + ".png";
        m.width = 4000;
        m.height = 3000;
        editor::ImagePreviewData data;
        data.media = {m};
        co_return data;
    };
}

// The preview windows are the real program started as sub-window processes.
TEST(PreviewWindowProcess, EachOpenReplacesTheOneRealPreviewWindow) {
    if (!QFileInfo::exists(program())) {
        GTEST_SKIP() << "the program is not built";
    }
    QTemporaryDir runtime;
    // The hub gets the program's path because it is the one to start the sub-window processes.
    WindowHub hub({runtime.path() + "/vorlen", program(), 3000});
    ASSERT_TRUE(hub.listen().ok());
    QList<qint64> connected;
    QList<qint64> removed;
    QObject::connect(&hub, &WindowHub::windowConnected, [&](qint64 id) { connected << id; });
    QObject::connect(&hub, &WindowHub::windowRemoved, [&](qint64 id) { removed << id; });
    WindowHubWindowService service(hub, [] { return QSizeF(1920, 1080); });
    ImagePreviewWindowManager manager(&service);

    bool done = false;
    QCoro::connect(manager.openAndWait(oneImage("p1")), &manager, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    EXPECT_EQ(connected, (QList<qint64>{1}));
    EXPECT_EQ(manager.windowId(), 1);
    EXPECT_EQ(hub.getAllSubWindowIds(), (QList<qint64>{1}));

    // Must be reset before the second open, or the wait below would end at once on the first
    // result.
    done = false;
    QCoro::connect(manager.openAndWait(oneImage("p2")), &manager, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    // Checked as soon as the second open has ended: by then the first window is already gone, so
    // the two don't stay open side by side.
    EXPECT_EQ(removed, (QList<qint64>{1}));
    EXPECT_EQ(manager.windowId(), 2);
    EXPECT_EQ(hub.getAllSubWindowIds(), (QList<qint64>{2}));
    bool closed = false;
    hub.closeWindow(2, [&] { closed = true; });
    // Waits for the close to be confirmed, so the second process is not left running when the hub
    // goes out of scope.
    ASSERT_TRUE(waitUntil([&] { return closed; }, 15000));
}

}  // namespace
}  // namespace vorlen::controls
