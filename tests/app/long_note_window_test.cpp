// The long-note window from the composed main window: "图文混排" opens it over the real window
// hub, the window's page (as its process shows it) takes the keys, and its send makes a long note
// in the main list, posted to the local service as type 9. The window itself runs in this test's
// process on its own end of the hub (the operating system's process start is the only step left
// out).
#include <QClipboard>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "app/long_note_wiring.h"
#include "app/notes_page_wiring.h"
#include "controls/media/note_draft_store.h"
#include "db/db_manager.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/app_globals.h"
#include "foundation/data_paths.h"
#include "foundation/ui/common_dialog.h"
#include "long_note/long_note_controller.h"
#include "long_note/long_note_protocol.h"
#include "long_note/long_note_window_manager.h"
#include "long_note/ui/long_note_page.h"
#include "long_note_window_shots.h"
#include "long_note_windows_fixture.h"
#include "notes/search/ui/heatmap_switch_button.h"
#include "notes/search/ui/list_sub_menu_view.h"
#include "notes/search/ui/note_heatmap_view.h"
#include "notes/ui/note_list_view.h"
#include "notes_page_fixture.h"
#include "platform/host_channel.h"
#include "shell/multi_window_manager.h"
#include "shell/window_hub.h"
#include "shell/window_hub_window_service.h"
#include "support/fake_clock.h"
#include "support/recording_toast_notifier.h"

namespace {

// Joins a real WindowHub, the MultiWindowManager that talks through it and the in-process window
// service. A test sets what it needs, calls startWithLongNotes, presses a button and then works on
// the page that shownPage finds. The wiring comes only with the start, because its Deps need the
// shell.
class LongNoteWindowTest : public NotesPageWiringTest {
protected:
    void SetUp() override {
        NotesPageWiringTest::SetUp();
        ASSERT_TRUE(runtime.isValid());
        // /bin/false only exits with failure, so it can bring up no window of its own. The windows
        // here are built by InProcessLongNoteWindows::createWindow, which takes just an id and an
        // environment from the hub.
        hub = std::make_unique<WindowHub>(WindowHub::Config{runtime.path() + "/hub", "/bin/false", 3000});
        ASSERT_TRUE(hub->listen().ok());
        windows = std::make_unique<MultiWindowManager>(eventBus());
        // The ids are asked of the hub at each call, so windows opened later are seen too. The
        // lambda reads `hub` through `this`, which is one reason the hub must outlive `windows`.
        windows->setTransport(hub.get(), [this] { return hub->getAllSubWindowIds(); });
        QObject::connect(hub.get(), &WindowHub::callReceived, windows.get(), &MultiWindowManager::handleCall);
        processes = std::make_unique<test::InProcessLongNoteWindows>(*hub);
    }
    void TearDown() override {
        // The order matters: `processes` holds the hub by reference and `windows` by pointer, so
        // both go before it. The wiring points at the shell, the hub and `windows`, and so goes
        // ahead of these three. The base fixture is taken down last.
        _drafts.reset();
        toasts.reset();
        processes.reset();
        wiring.reset();
        shell.reset();
        windows.reset();
        hub.reset();
        NotesPageWiringTest::TearDown();
    }
    /// Signs in over one served note and starts the main window with the long-note window wired
    /// as `app/main.cpp` wires it.
    [[nodiscard]] bool startWithLongNotes(int servedType = 1, qint64 servedAt = 1720000000) {
        // Type 1 gives an ordinary note; a test that needs a long note's card passes 9. `servedAt`
        // is in seconds since the epoch. The note is stored before signing in, so that it is there
        // to be pulled once the window starts.
        PulledItem served1 = servedNote("n1", "first", servedAt);
        served1.set_type(servedType);
        served().pullStore.push_back(served1);
        signIn();
        start([this](AppShell& s) {
            // The Deps are filled at this moment: `clipboardFiles` is copied as it stands, so a
            // test must set it before the start. `processes` takes the place of the service that
            // would start real processes.
            wiring = std::make_unique<LongNoteWindowWiring>(
                LongNoteWindowWiring::Deps{&s,
                                           hub.get(),
                                           windows.get(),
                                           clipboardFiles,
                                           {},
                                           [] { return QSizeF(1920, 1080); },
                                           processes.get()});
            NotesPageExtras extras;
            extras.openLongNote = [this](std::optional<ContentBean> note, bool isSafetyBox) {
                wiring->open(std::move(note), isSafetyBox, std::nullopt);
            };
            return extras;
        });
        // After the shell's own notifier.
        toasts = std::make_unique<test::RecordingToastNotifier>();
        // settled() is asked only once n1 alone is listed. A timeout gives false, which the
        // callers turn into a stop with ASSERT_TRUE.
        return test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000) && settled();
    }
    bool toastSaid(const QString& text) const {
        return std::any_of(toasts->calls.cbegin(), toasts->calls.cend(),
                           [&](const QString& c) { return c.contains(text); });
    }
    QToolButton* longNoteButton() const {
        return shell->homeWindow()->findChild<QToolButton*>(QStringLiteral("longNoteButton"));
    }
    /// The window's page once it shows its editor.
    long_note::LongNotePage* shownPage(int timeoutMs = 15000) const {
        long_note::LongNotePage* page = nullptr;
        test::waitUntil(
            [&] {
                // `last` is read anew on every turn, since createWindow sets it only after the
                // window's client has connected. Until then it is 0 and page() gives null. With
                // several windows created, the newest one is meant.
                page = processes->page(processes->last);
                return page && page->isVisible();
            },
            timeoutMs);
        // The wait may run out with a page that exists but is still hidden; that counts as not
        // shown, so callers need to check only for null.
        return page && page->isVisible() ? page : nullptr;
    }
    /// Stores the new note's draft with `text`, presses "图文混排" and gives the offer that shows.
    CommonDialog* offerDraft(const QString& text) {
        controls::NoteDraftModel draft;
        // A new note's draft is looked up under "u1", whereas a draft of an existing note carries
        // that note's id, such as "n1". The row must be stored before the press, because the offer
        // is made while opening.
        draft.noteId = "u1";
        draft.content = QJsonArray{QJsonObject{{"insert", text + "\n"}}};
        draft.createdAt = 1000;
        draft.updatedAt = 1000;
        EXPECT_TRUE(drafts().insert(draft).ok());
        QTest::mouseClick(longNoteButton(), Qt::LeftButton);
        return shownDialog();
    }
    // Made on first use over the shared DBManager instance, so rows inserted here are met by the
    // window's own code, and rows it deletes are gone here too.
    controls::NoteDraftStore& drafts() {
        if (!_drafts) {
            _drafts = std::make_unique<controls::NoteDraftStore>(db::DBManager::instance());
        }
        return *_drafts;
    }
    static CommonDialog* shownDialog() {
        CommonDialog* found = nullptr;
        test::waitUntil(
            [&] {
                // The scan covers all widgets of the application, so the dialog's parent need not
                // be known. It does not stop at the first match: with two visible dialogs the
                // later one in the list would be returned.
                for (QWidget* w : QApplication::allWidgets()) {
                    if (auto* d = qobject_cast<CommonDialog*>(w); d && d->isVisible()) {
                        found = d;
                    }
                }
                return found != nullptr;
            },
            15000);
        return found;
    }
    /// The window's picture, saved for review when $VORLEN_SCREENSHOT_DIR names a folder.
    static QImage screenshot(QWidget* widget, const QString& name) {
        // grab() renders the widget and its children itself, so the picture does not depend on
        // what else covers the screen. A failed save marks the test as failed but still hands the
        // picture back.
        const QImage shot = widget->grab().toImage();
        EXPECT_TRUE(test::shots::saveForReview(shot, name)) << name.toStdString();
        return shot;
    }

    QTemporaryDir runtime;
    std::unique_ptr<WindowHub> hub;
    std::unique_ptr<MultiWindowManager> windows;
    std::unique_ptr<test::InProcessLongNoteWindows> processes;
    std::unique_ptr<LongNoteWindowWiring> wiring;
    std::unique_ptr<test::RecordingToastNotifier> toasts;
    std::unique_ptr<controls::NoteDraftStore> _drafts;
    // Not owned. It stays null unless a test sets it, and a value set after startWithLongNotes
    // does not reach the wiring.
    controls::ClipboardFileSource* clipboardFiles = nullptr;
};

TEST_F(LongNoteWindowTest, TheLongNoteButtonOpensTheWindowAndWhatIsTypedThereBecomesALongNote) {
    ASSERT_TRUE(startWithLongNotes());
    QToolButton* button = longNoteButton();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sendButton()->text(), "发送");
    QTest::keyClicks(page->editor(), "window words");
    {
        // The picture and the rectangles must share one origin, so both are taken from the page's
        // top-level widget. This has to happen before the send, which closes the window.
        QWidget* window = page->window();
        const QImage shot = screenshot(window, "long_note_window.png");
        test::expectLongNoteWindowDrawn(shot, [&](const char* name) {
            QWidget* part = window->findChild<QWidget*>(QString::fromLatin1(name));
            // A missing part gives an empty rectangle, so the check for the header, toolbar, send
            // button or editor fails with a message instead of dereferencing null.
            return part ? test::shots::regionOf(part, window, shot) : QRect();
        });
    }
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);

    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));
    // Listing and uploading are waited for separately, as a note in the list does not yet prove
    // that the service received it.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(served().accepted.cbegin(), served().accepted.cend(),
                               [](const auto& a) { return a.path == "/v1/block/upload-block"; });
        },
        15000));
    const auto posted = std::find_if(served().accepted.cbegin(), served().accepted.cend(),
                                     [](const auto& a) { return a.path == "/v1/block/upload-block"; });
    EXPECT_EQ(posted->json.value("type").toInt(), 9);
    EXPECT_TRUE(QJsonDocument(posted->json).toJson().contains("window words"))
        << QJsonDocument(posted->json).toJson().toStdString();
    // The list runs newest first: the new note is dated now, after n1's 1720000000, so it stands
    // at index 0. The list names the type "longNote" where the upload carries the number 9.
    EXPECT_EQ(parts().controller->contentList().first().type.value_or(QString()), "longNote");
    // The save closed the window; its draft went with the stored note.
    ASSERT_TRUE(test::waitUntil([&] { return processes->closed.contains(processes->last); }, 15000))
        << processes->ops.join(",").toStdString();
    EXPECT_FALSE(wiring->manager().isOpen());
    EXPECT_FALSE(drafts().getByNoteId("u1").has_value());
    notes::ui::NoteListView* list = parts().page->list();
    // The picture check needs more than 24 pixels of the first card in sight, so the list is
    // scrolled there and painted before the grab.
    list->scrollToNote(0);
    list->viewport()->repaint();
    const QImage listed = screenshot(shell->homeWindow(), "long_note_saved_in_the_list.png");
    test::expectFirstCardDrawn(listed, *list, shell->homeWindow());
}

// A day chosen in the heatmap: the new long note is created on that day.
TEST_F(LongNoteWindowTest, ANewLongNoteWrittenWhileACalendarDayIsChosenIsCreatedOnThatDay) {
    // n1 is served at noon of the same day, for two reasons: the day's heatmap cell gets a colour,
    // and n1 stays listed once the day is chosen. Noon keeps the local date clear of midnight.
    const QDate day = QDate::currentDate().addDays(-3);
    ASSERT_TRUE(startWithLongNotes(1, QDateTime(day, QTime(12, 0)).toSecsSinceEpoch()));
    auto* menu = parts().page->findChild<notes::ListSubMenuView*>("listSubMenu");
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu->heatmapSwitch(), Qt::LeftButton);
    auto* heatmap = parts().page->findChild<notes::NoteHeatmapView*>("noteHeatmap");
    ASSERT_NE(heatmap, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The click goes to a computed point, so the heatmap must be fully open, with the
            // day's cell coloured and inside the grid. Clicking during the opening could miss the
            // cell.
            return heatmap->isVisible() && heatmap->openness() >= 1.0 &&
                   heatmap->cellColor(day).alpha() > 0 &&
                   heatmap->gridRect().contains(heatmap->cellRect(day));
        },
        15000));
    QTest::mouseClick(heatmap, Qt::LeftButton, {}, heatmap->cellRect(day).center());
    ASSERT_TRUE(test::waitUntil([&] { return parts().controller->calendarDay() == day; }, 15000));

    QTest::mouseClick(longNoteButton(), Qt::LeftButton);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    QTest::keyClicks(page->editor(), "day words");
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // The list is now limited to the chosen day, so two entries mean n1 and the new note; one
    // dated today would not appear.
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000)) << "listed under the day";
    const QList<ContentBean> shown = parts().controller->contentList();
    // The new note's id is not known beforehand, so it is found as the one that is not n1, without
    // relying on the order within the day.
    const auto it = std::find_if(shown.cbegin(), shown.cend(), [](const ContentBean& n) {
        return n.unique_id.value_or(QString()) != "n1";
    });
    ASSERT_NE(it, shown.cend());
    const ContentBean made = *it;
    EXPECT_EQ(made.type.value_or(QString()), "longNote");
    ASSERT_TRUE(made.create_time.has_value());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(*made.create_time).date(), day);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(served().accepted.cbegin(), served().accepted.cend(),
                               [](const auto& a) { return a.path == "/v1/block/upload-block"; });
        },
        15000));
    const auto posted = std::find_if(served().accepted.cbegin(), served().accepted.cend(),
                                     [](const auto& a) { return a.path == "/v1/block/upload-block"; });
    // Seconds since the epoch are read as a 64-bit integer. Only the date is compared, as the time
    // of day given to the note is not fixed here.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(posted->json.value("create_time").toInteger()).date(), day)
        << QJsonDocument(posted->json).toJson().toStdString();
}

TEST_F(LongNoteWindowTest, AStoredDraftIsOfferedAndContinuedAndASecondOpenIsRefused) {
    ASSERT_TRUE(startWithLongNotes());
    // "继续编辑" opens the window over the draft.
    CommonDialog* dialog = offerDraft("kept text");
    ASSERT_NE(dialog, nullptr);
    // Joining both labels accepts the text in either one, yet demands that the other be empty.
    EXPECT_EQ(dialog->contentLabel()->text() + dialog->titleLabel()->text(),
              LongNoteWindowWiring::kDraftTitle);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->editor()->toPlainText().startsWith("kept text"));

    // A second press while it is open says so and opens nothing new.
    const int created = int(processes->windows.size());
    QTest::mouseClick(longNoteButton(), Qt::LeftButton);
    EXPECT_TRUE(
        test::waitUntil([&] { return toastSaid(long_note::LongNoteWindowManager::kOneAtATime); }, 15000));
    EXPECT_EQ(int(processes->windows.size()), created);
}

TEST_F(LongNoteWindowTest, CancellingTheOfferedDraftDeletesItAndOpensAnEmptyWindow) {
    ASSERT_TRUE(startWithLongNotes());
    CommonDialog* dialog = offerDraft("dropped text");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    // Trimmed, because an empty rich document may still hold its closing line break.
    EXPECT_EQ(page->editor()->toPlainText().trimmed(), "");
    EXPECT_FALSE(drafts().getByNoteId("u1").has_value());
}

TEST_F(LongNoteWindowTest, ALongNotesEditOpensItsWindowWithSaveAndItsEmptyDraftGoesUnasked) {
    ASSERT_TRUE(startWithLongNotes(9));
    // A draft of the note holding only spaces and breaks.
    controls::NoteDraftModel draft;
    draft.noteId = "n1";
    draft.content = QJsonArray{QJsonObject{{"insert", "  \n \n"}}};
    draft.createdAt = 1000;
    draft.updatedAt = 1000;
    ASSERT_TRUE(drafts().insert(draft).ok());
    const QPoint edit = headerAction(notes::cards::HeaderActionId::edit);
    ASSERT_FALSE(edit.isNull()) << "the long note's card offers its edit button";
    QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {}, edit);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sendButton()->text(), "保存");
    // The text is the note's own, which shows that the blank draft did not replace it.
    EXPECT_TRUE(page->editor()->toPlainText().startsWith("first"))
        << page->editor()->toPlainText().toStdString();
    EXPECT_FALSE(drafts().getByNoteId("n1").has_value());
    for (QWidget* w : QApplication::allWidgets()) {
        auto* d = qobject_cast<CommonDialog*>(w);
        EXPECT_FALSE(d && d->isVisible()) << "no draft is offered";
    }
}

TEST_F(LongNoteWindowTest, CtrlVPastesACopiedImageFileAsItIsAndAnEmptyClipboardAnswersNothing) {
    HostChannel host;
    HostClipboardFiles files(host);
    // Set before the start, when the wiring copies the pointer.
    clipboardFiles = &files;
    ASSERT_TRUE(startWithLongNotes());
    QTest::mouseClick(longNoteButton(), Qt::LeftButton);
    long_note::LongNotePage* page = shownPage();
    ASSERT_NE(page, nullptr);
    const auto embeds = [page] {
        QStringList found;
        // In a delta, text is inserted as a string and an embed as an object, so only embeds are
        // gathered, each as compact JSON. Typed words and line breaks do not count.
        for (const QJsonValue& op : page->editor()->controller()->document()->delta().toJson()) {
            if (op["insert"].isObject()) {
                found << QString::fromUtf8(
                    QJsonDocument(op["insert"].toObject()).toJson(QJsonDocument::Compact));
            }
        }
        return found;
    };

    // Nothing on the clipboard: the main window reads it and answers nothing.
    QApplication::clipboard()->clear();
    // The spy must exist before the key press, or the handled call could be missed. The signal's
    // first argument is the method's name.
    QSignalSpy handled(&wiring->manager(), &long_note::LongNoteWindowManager::callHandled);
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(handled.cbegin(), handled.cend(), [](const QList<QVariant>& c) {
                return c.value(0).toString() == long_note::method::kClipboardImage;
            });
        },
        15000));

    // A copied "A.PNG" beside a bitmap: the file is the answer (its upper-case extension is an
    // image's), no bitmap is written.
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString copied = home->filePath("A.PNG");
    ASSERT_TRUE(picture.save(copied, "PNG"));
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(copied)});
    data->setImageData(QImage(8, 8, QImage::Format_RGB32));
    // The clipboard takes ownership of `data`, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    // The window runs on this fake clock, which does not move by itself. Without the step, the
    // second Ctrl+V would still fall within the hold that the first one began.
    processes->clock.advance(long_note::LongNoteController::kClipboardHoldMs);
    QTest::keyClick(page->editor(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !embeds().isEmpty(); }, 15000));
    // Calls and answers keep their order: an answer to the empty read would be in first.
    const QStringList inserted = embeds();
    ASSERT_EQ(inserted.size(), 1) << inserted.join("\n").toStdString();
    EXPECT_TRUE(inserted.first().contains("styled-image"));
    // The copied file's picture (24 × 16), not the 8 × 8 bitmap beside it.
    const QJsonObject embed = QJsonDocument::fromJson(inserted.first().toUtf8()).object();
    // The embed's value is itself a string of JSON, hence the second parse.
    const QJsonObject media = QJsonDocument::fromJson(embed["styled-image"].toString().toUtf8()).object();
    EXPECT_EQ(media["width"].toInt(), 24) << inserted.first().toStdString();
    EXPECT_EQ(media["height"].toInt(), 16);
    EXPECT_EQ(media["size"].toInt(), QFileInfo(copied).size());
    EXPECT_TRUE(QDir(DataPaths::dataDir() + "/clipboard_images").entryList(QDir::Files).isEmpty());
}

TEST_F(LongNoteWindowTest, TheWindowsTextScaleEnlargesItsEditor) {
    ASSERT_TRUE(startWithLongNotes());
    // Each call builds its own window process without a hub connection and hands it the arguments
    // directly. `process` uses the window and the client, so it is declared last and destroyed
    // first.
    const auto pointSize = [this](const QJsonObject& arguments) {
        QWidget window;
        WindowHubClient client(0, QProcessEnvironment());
        LongNoteWindowProcess process(&window, &client);
        process.start(arguments);
        // In pixels: a whole size is set as pixels, another one as points.
        const QFont f = process.page()->editor()->font();
        // pixelSize() is -1 for a font set in points, which is then converted: 12 points at 96 dpi
        // give 12 × 96 / 72 = 16 pixels.
        return f.pixelSize() > 0 ? double(f.pixelSize())
                                 : f.pointSizeF() * process.page()->logicalDpiY() / 72.0;
    };
    const QFont font = QApplication::font();
    const double plain = pointSize({{"windowType", "longNoteInput"}});
    const double scaled = pointSize({{"windowType", "longNoteInput"}, {"textScale", "1.25"}});
    // The scale and the application font are global and would carry over to later tests in this
    // process. They are put back before the check, and the plain size is measured first for the
    // same reason.
    AppGlobals::textScaleNotifier().setValue(1.0);
    QApplication::setFont(font);
    // The tolerance leaves room for rounding to whole pixels: 14 scaled by 1.25 is 17.5, and 18 /
    // 14 is about 1.286, still within 0.05.
    EXPECT_NEAR(scaled / plain, 1.25, 0.05) << plain << " " << scaled;
}

}  // namespace
