// The long-note window as the program runs it: "图文混排" or a long note's edit in the composed
// main window starts `vorlen_desktop` as the window's own process over the real window hub. A
// probe preloaded into that process (the end-to-end test's) types and presses there as a person
// does and reports what the window shows.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>

#include "app/long_note_wiring.h"
#include "app/notes_page_wiring.h"
#include "app/settings_wiring.h"
#include "controls/media/note_draft_store.h"
#include "db/db_manager.h"
#include "long_note/long_note_window_manager.h"
#include "long_note_window_shots.h"
#include "notes/left_panel/content_left_controller.h"
#include "notes/ui/note_list_view.h"
#include "notes_page_fixture.h"
#include "settings/ui/setting_page.h"
#include "shell/app_quitter.h"
#include "shell/multi_window_manager.h"
#include "shell/ui/main_page.h"
#include "shell/ui/navigation_rail.h"
#include "shell/window_hub.h"

namespace {

QString program() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../vorlen_desktop"));
}

/// The probe in the window's process: one JSON question a line, one answer a line.
class WindowProbe {
public:
    explicit WindowProbe(QString path) : _path(std::move(path)) {}

    /// The answer, awaited on the event loop (the main window keeps handling the window's
    /// calls meanwhile); an empty object when the process does not answer.
    QJsonObject ask(const QJsonObject& question) {
        if (!_socket || _socket->state() != QLocalSocket::ConnectedState) {
            _socket = std::make_unique<QLocalSocket>();
            _socket->connectToServer(_path);
            if (!test::waitUntil([&] { return _socket->state() == QLocalSocket::ConnectedState; }, 2000)) {
                _socket.reset();
                return {};
            }
        }
        _socket->write(QJsonDocument(question).toJson(QJsonDocument::Compact) + '\n');
        if (!test::waitUntil([&] { return _socket->canReadLine(); }, 15000)) {
            return {};
        }
        return QJsonDocument::fromJson(_socket->readLine()).object();
    }
    bool visible(const QString& object) {
        return ask({{"op", "visible"}, {"object", object}}).value("value").toBool();
    }
    bool act(const QJsonObject& question) { return ask(question).value("ok").toBool(); }
    QString text(const QString& object) {
        return ask({{"op", "text"}, {"object", object}}).value("value").toString();
    }

private:
    QString _path;
    std::unique_ptr<QLocalSocket> _socket;
};

class LongNoteWindowProcessTest : public NotesPageWiringTest {
protected:
    void SetUp() override {
        NotesPageWiringTest::SetUp();
        if (!QFileInfo::exists(program())) {
            GTEST_SKIP() << "the program is not built";
        }
        ASSERT_TRUE(runtime.isValid());
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/vorlen", program(), 3000});
        ASSERT_TRUE(hub->listen().ok());
        QObject::connect(hub.get(), &WindowHub::windowConnected, [this](qint64 id) { connected << id; });
        QObject::connect(hub.get(), &WindowHub::windowRemoved, [this](qint64 id) { removed << id; });
        windows = std::make_unique<MultiWindowManager>(eventBus());
        windows->setTransport(hub.get(), [this] { return hub->getAllSubWindowIds(); });
        QObject::connect(hub.get(), &WindowHub::callReceived, windows.get(), &MultiWindowManager::handleCall);
        probe = std::make_unique<WindowProbe>(runtime.path() + "/probe.sock");
    }
    void TearDown() override {
        probe.reset();
        if (hub) {
            for (const qint64 id : hub->getAllSubWindowIds()) {
                bool closed = false;
                hub->closeWindow(id, [&] { closed = true; });
                EXPECT_TRUE(test::waitUntil([&] { return closed; }, 15000));
            }
        }
        wiring.reset();
        shell.reset();
        windows.reset();
        hub.reset();
        NotesPageWiringTest::TearDown();
    }
    /// Signs in over one served note of `servedType` and starts the main window with the
    /// long-note window wired as `app/main.cpp` wires it (and the settings pages, when asked).
    [[nodiscard]] bool startWithLongNotes(int servedType, const QString& text = "first",
                                          bool withSettings = false) {
        PulledItem served1 = servedNote("n1", text, 1720000000);
        served1.set_type(servedType);
        served().pullStore.push_back(served1);
        signIn();
        start([this, withSettings](AppShell& s) {
            if (withSettings) {
                installSettingsPages(s, SettingsExtras{});
            }
            wiring = std::make_unique<LongNoteWindowWiring>(LongNoteWindowWiring::Deps{
                &s, hub.get(), windows.get(), nullptr, {}, [] { return QSizeF(1920, 1080); }, nullptr});
            NotesPageExtras extras;
            extras.openLongNote = [this](std::optional<ContentBean> note, bool isSafetyBox) {
                wiring->open(std::move(note), isSafetyBox, std::nullopt);
            };
            return extras;
        });
        return test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000) && settled();
    }
    /// Runs `press` with the probe preloaded into the processes it starts; true once the
    /// started window shows its editor.
    bool pressAndAwaitTheWindow(const std::function<void()>& press) {
        qputenv("LD_PRELOAD", VORLEN_E2E_PROBE_PATH);
        qputenv("VORLEN_E2E_PROBE", (runtime.path() + "/probe.sock").toLocal8Bit());
        press();
        const bool started = test::waitUntil([&] { return !connected.isEmpty(); }, 30000);
        qunsetenv("LD_PRELOAD");
        qunsetenv("VORLEN_E2E_PROBE");
        return started && test::waitUntil([&] { return probe->visible("longNoteEditor"); }, 30000);
    }
    QToolButton* longNoteButton() const {
        return shell->homeWindow()->findChild<QToolButton*>(QStringLiteral("longNoteButton"));
    }
    /// The window's picture as its own process draws it, saved for review when
    /// $VORLEN_SCREENSHOT_DIR names a folder.
    QImage screenshotOfTheWindow(const QString& name) {
        const QString path = runtime.filePath(name);
        EXPECT_TRUE(probe->act({{"op", "grab"}, {"object", "longNotePage"}, {"path", path}}));
        const QImage shot(path);
        EXPECT_TRUE(test::shots::saveForReview(shot, name)) << name.toStdString();
        return shot;
    }
    /// Where a named part of the window stands in `shot`, as the window's process reports it.
    QRect partOf(const QImage& shot, const char* name) {
        const QJsonObject r =
            probe->ask({{"op", "rect"}, {"object", QString::fromLatin1(name)}}).value("value").toObject();
        const qreal ratio = shot.devicePixelRatio();
        return QRectF(r.value("x").toDouble() * ratio, r.value("y").toDouble() * ratio,
                      r.value("width").toDouble() * ratio, r.value("height").toDouble() * ratio)
            .toRect()
            .intersected(shot.rect());
    }
    /// The window's picture, saved for review when $VORLEN_SCREENSHOT_DIR names a folder.
    static QImage screenshot(QWidget* widget, const QString& name) {
        const QImage shot = widget->grab().toImage();
        EXPECT_TRUE(test::shots::saveForReview(shot, name)) << name.toStdString();
        return shot;
    }
    [[nodiscard]] std::optional<QJsonObject> posted(const QString& path) {
        for (const auto& a : served().accepted) {
            if (a.path == path) {
                return a.json;
            }
        }
        return std::nullopt;
    }

    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<MultiWindowManager> windows;
    std::unique_ptr<LongNoteWindowWiring> wiring;
    std::unique_ptr<WindowProbe> probe;
    QList<qint64> connected;
    QList<qint64> removed;
};

TEST_F(LongNoteWindowProcessTest,
       TheLongNoteButtonStartsTheWindowsProcessAndWhatIsTypedThereIsPostedAsALongNote) {
    ASSERT_TRUE(startWithLongNotes(1));
    ASSERT_NE(longNoteButton(), nullptr);
    ASSERT_TRUE(pressAndAwaitTheWindow([&] { QTest::mouseClick(longNoteButton(), Qt::LeftButton); }));
    EXPECT_EQ(hub->getAllSubWindowIds(), connected);
    EXPECT_EQ(probe->text("longNoteSend"), "发送");
    ASSERT_TRUE(probe->act({{"op", "type"}, {"object", "longNoteEditor"}, {"text", "process words"}}));
    {
        const QImage shot = screenshotOfTheWindow("long_note_window_process.png");
        test::expectLongNoteWindowDrawn(shot, [&](const char* name) { return partOf(shot, name); });
    }
    ASSERT_TRUE(probe->act({{"op", "click"}, {"object", "longNoteSend"}}));

    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    EXPECT_EQ(parts().controller->contentList().first().type.value_or(QString()), "longNote");
    ASSERT_TRUE(test::waitUntil([&] { return posted("/v1/block/upload-block").has_value(); }, 15000));
    const QJsonObject note = *posted("/v1/block/upload-block");
    EXPECT_EQ(note.value("type").toInt(), 9);
    EXPECT_TRUE(QJsonDocument(note).toJson().contains("process words"))
        << QJsonDocument(note).toJson().toStdString();
    // The save closed the window: its process ended and the manager heard it.
    EXPECT_TRUE(test::waitUntil([&] { return removed == connected; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return !wiring->manager().isOpen(); }, 15000));
    EXPECT_TRUE(hub->getAllSubWindowIds().isEmpty());
    EXPECT_FALSE(controls::NoteDraftStore(db::DBManager::instance()).getByNoteId("u1").has_value());
    // The left panel and the type chips count it.
    auto* counts = shell->session().controllers().find<left_panel::ContentLeftController>();
    ASSERT_NE(counts, nullptr);
    EXPECT_TRUE(test::waitUntil(
        [&] { return counts->noteCounts().noteTotal == 2 && counts->noteCounts().longNote == 1; }, 15000))
        << QJsonDocument(counts->noteCounts().toJson()).toJson().toStdString();
    notes::ui::NoteListView* list = parts().page->list();
    list->scrollToNote(0);
    list->viewport()->repaint();
    const QImage listed = screenshot(shell->homeWindow(), "long_note_process_saved_in_the_list.png");
    test::expectFirstCardDrawn(listed, *list, shell->homeWindow());
}

// The note reaches the window over its channel only: its text is in the editor, never among
// the process's arguments.
TEST_F(LongNoteWindowProcessTest, ALongNotesEditShowsTheNoteInTheWindowAndNeverOnItsCommandLine) {
    ASSERT_TRUE(startWithLongNotes(9, "secret plan"));
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull());
    ASSERT_TRUE(pressAndAwaitTheWindow(
        [&] { QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {}, edit); }));
    EXPECT_TRUE(
        test::waitUntil([&] { return probe->text("longNoteEditor").startsWith("secret plan"); }, 15000))
        << probe->text("longNoteEditor").toStdString();
    EXPECT_EQ(probe->text("longNoteSend"), "保存");
    const QJsonArray arguments = probe->ask({{"op", "arguments"}}).value("value").toArray();
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_TRUE(arguments.contains(QJsonValue("multi_window")));
    for (const QJsonValue& a : arguments) {
        EXPECT_FALSE(a.toString().contains("secret")) << a.toString().toStdString();
    }
}

// Quitting the program while the window is open: its last words, typed just before, are in the
// stored draft when the program exits.
TEST_F(LongNoteWindowProcessTest, QuittingRightAfterTypingKeepsTheWindowsLastDraft) {
    ASSERT_TRUE(startWithLongNotes(1));
    std::optional<int> exitCode;
    AppQuitter quitter({hub.get(), {}, {}, [&](int code) { exitCode = code; }});
    shell->setQuitHandler([&quitter] { quitter.quit(); });
    ASSERT_TRUE(pressAndAwaitTheWindow([&] { QTest::mouseClick(longNoteButton(), Qt::LeftButton); }));
    ASSERT_TRUE(probe->act({{"op", "type"}, {"object", "longNoteEditor"}, {"text", "last words"}}));
    // The window's close button: the main window quits (no tray here).
    shell->homeWindow()->close();
    ASSERT_TRUE(test::waitUntil([&] { return exitCode.has_value(); }, 30000));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(removed, connected);
    const std::optional<controls::NoteDraftModel> draft =
        controls::NoteDraftStore(db::DBManager::instance()).getByNoteId("u1");
    ASSERT_TRUE(draft.has_value());
    EXPECT_TRUE(QJsonDocument(draft->content).toJson().contains("last words"))
        << QJsonDocument(draft->content).toJson().toStdString();
    EXPECT_EQ(listed(), QStringList{"n1"}) << "nothing was saved as a note";
}

// Signing out closes the open window, whichever way the sign-out came: here the settings'
// button, without the settings' own close of the window (the session's teardown closes it).
TEST_F(LongNoteWindowProcessTest, SigningOutInTheSettingsEndsTheWindowsProcess) {
    ASSERT_TRUE(startWithLongNotes(1, "first", true));
    ASSERT_TRUE(pressAndAwaitTheWindow([&] { QTest::mouseClick(longNoteButton(), Qt::LeftButton); }));
    QTest::mouseClick(shell->mainPage()->rail()->settingsIcon(), Qt::LeftButton);
    settings::ui::SettingListView* settingsList = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* page = shell->homeWindow()->findChild<settings::ui::SettingPage*>("settingPage");
            settingsList = page && page->isVisible() ? page->list() : nullptr;
            return settingsList && settingsList->isVisible();
        },
        15000));
    QTest::mouseClick(settingsList->signOutButton(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return shell->currentRoute() == "/login"; }, 15000));
    EXPECT_TRUE(test::waitUntil([&] { return removed == connected; }, 15000)) << "the window's process ended";
    EXPECT_FALSE(wiring->manager().isOpen());
    EXPECT_TRUE(hub->getAllSubWindowIds().isEmpty());
}

}  // namespace
