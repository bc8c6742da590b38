// A recording made from a theme or book page's composer, in the composed window against the local
// service: "录音总结" opens the recording page over a file microphone, and the note "结束录制"
// saves joins the theme at the service, or is filed into the book, and shows on that page.
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

#include "app/discovery_page_wiring.h"
#include "app/recording_wiring.h"
#include "controls/ui/route_navigator.h"
#include "db/db_action_helper.h"
#include "discovery/book_detail_logic.h"
#include "discovery/theme_detail_logic.h"
#include "discovery/ui/book_detail_page.h"
#include "discovery/ui/book_list_page.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "local_service/routes/book_state.h"
#include "local_service/routes/stream_socket_state.h"
#include "local_service/routes/theme_state.h"
#include "notes/composer/ui/content_bottom.h"
#include "platform/file_audio_input.h"
#include "voice/global_ai_voice_manager.h"
#include "voice/realtime_voice_input_manager.h"
#include "voice/sound_record_controller.h"
#include "voice/ui/recording_summary_page.h"
#include "voice/ui/recording_window_views.h"

using namespace vorlen;

namespace {

/// `ms` of a 440 Hz tone as 16 kHz mono PCM.
QByteArray tone(qint64 ms) {
    QByteArray out(ms * 32, Qt::Uninitialized);
    for (qint64 i = 0; i < ms * 16; ++i) {
        qToLittleEndian(qint16(std::lround(9000 * std::sin(2 * M_PI * 440 * double(i) / 16000))),
                        out.data() + 2 * i);
    }
    return out;
}

class DiscoveryRecordingTest : public DiscoveryWindowTest {
protected:
    void SetUp() override {
        DiscoveryWindowTest::SetUp();
        storage = std::make_unique<ServedStorage>(*service);
        auto& stream = service->state<local::StreamSocketState>();
        stream.validToken = QStringLiteral("tok");
        stream.sentences = {"主题里的录音"};
        stream.framesPerSentence = 20;
    }
    void TearDown() override {
        // The recording first: it closes its page over the window.
        wiring.reset();
        shell.reset();
        storage.reset();
        DiscoveryWindowTest::TearDown();
    }
    /// The window with the recording and the discovery page installed, as the program does; the
    /// microphone plays `ms` of a tone as fast as the loop takes it, then stalls.
    void startRecordingWindow(qint64 ms) {
        audio = tone(ms);
        start([this](AppShell& s) {
            wiring = std::make_unique<RecordingWiring>(s, &dictation, [this] {
                auto mic = std::make_unique<FileAudioInput>(audio);
                mic->setIntervalMs(1);
                return std::unique_ptr<AudioInput>(std::move(mic));
            });
            wiring->setOpenDetail([this](const ContentBean& note) { opened << note.unique_id.value_or(""); });
            NotesPageExtras extras;
            wiring->install(extras);
            discovery = &installDiscoveryPage(s, extras, {extras.editorImages});
            return extras;
        });
    }
    SoundRecordController* controller() const { return wiring->manager().controller(); }

    std::unique_ptr<ServedStorage> storage;
    RealtimeVoiceInputManager dictation;
    std::unique_ptr<RecordingWiring> wiring;
    QByteArray audio;
    QStringList opened;
};

}  // namespace

// On the theme page the saved recording joins the theme at the service and shows there; on the
// book page it is filed into the book (its stored row and its post carry the book's id).
TEST_F(DiscoveryRecordingTest, ARecordingMadeOnAThemeOrBookPageJoinsThatPage) {
    served().pullStore.push_back(servedNote("t1n", "主题里的", 1720000000));
    auto& themes = service->state<local::ThemeServiceState>();
    themes.put(
        QJsonObject{{"unique_id", "th1"}, {"name", "读书"}, {"blocks", QJsonArray{"t1n"}}, {"status", 1}},
        QDateTime::currentDateTime());
    auto& books = service->state<local::BookServiceState>();
    books.books =
        QJsonArray{QJsonObject{{"book_id", 7}, {"book_name", "三体"}, {"block_count", 1}, {"type", 1}}};
    books.links = QJsonArray{QJsonObject{{"book_id", 7}, {"block_id", "t1n"}, {"user_id", 12}}};
    signIn();
    startRecordingWindow(3'000);
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));

    for (const bool theme : {true, false}) {
        SCOPED_TRACE(theme ? "theme page" : "book page");
        discovery::ui::DiscoveryPage* page = openFeature(theme ? discovery::DiscoveryFeature::themeRecord
                                                               : discovery::DiscoveryFeature::books);
        ASSERT_NE(page, nullptr);
        controls::RouteNavigator* navigator = theme ? page->themeNavigator() : page->bookNavigator();
        discovery::ui::CoverGridView* grid = nullptr;
        if (auto* shelf = qobject_cast<discovery::ui::BookListPage*>(navigator->topPage())) {
            grid = shelf->grid();
        } else if (auto* list = qobject_cast<discovery::ui::ThemeListPage*>(navigator->topPage())) {
            grid = list->grid();
        }
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return grid->cards().size() == 1; }, 15000));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->coverRect(0).center());
        QWidget* detail = navigator->topPage();
        auto* themePage = qobject_cast<discovery::ui::ThemeDetailPage*>(detail);
        auto* bookPage = qobject_cast<discovery::ui::BookDetailPage*>(detail);
        ASSERT_TRUE(theme ? themePage != nullptr : bookPage != nullptr);
        const auto pageNotes = [&] {
            return themePage ? themePage->logic()->noteList() : bookPage->logic()->noteList();
        };
        ASSERT_TRUE(test::waitUntil([&] { return !pageNotes().isEmpty(); }, 15000));

        // The page's "录音总结": the recording page over the window.
        auto* bar = detail->findChild<notes::ContentBottom*>("detailComposer");
        ASSERT_NE(bar, nullptr);
        auto* button = bar->findChild<QToolButton*>("recordingSummaryButton");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QPointer<voice::ui::RecordingSummaryPage> recording;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                recording = wiring->views().page();
                return recording && recording->isVisible() && controller();
            },
            15000));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return controller() &&
                       controller()->totalRecordDuration() >= std::chrono::milliseconds(3'000);
            },
            15000));
        const QString uid = controller()->noteId();
        ASSERT_FALSE(uid.isEmpty());
        auto* finish = recording->findChild<QPushButton*>("recordingFinishButton");
        ASSERT_NE(finish, nullptr);
        QTest::mouseClick(finish, Qt::LeftButton);

        // Saved in the store and shown on the page it was made on.
        const auto storedRow = [&]() -> std::optional<db::RowMap> {
            const auto rows = db::DBActionHelper::findOne("TABLE_NOTE_LIST", db::RowMap{{"unique_id", uid}});
            return rows && !rows->isEmpty() ? std::optional(rows->first()) : std::nullopt;
        };
        ASSERT_TRUE(test::waitUntil([&] { return storedRow().has_value(); }, 15000));
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const QList<ContentBean> notes = pageNotes();
                return std::any_of(notes.begin(), notes.end(),
                                   [&](const ContentBean& n) { return n.unique_id.value_or("") == uid; });
            },
            15000))
            << "the recording shows on its page";
        if (theme) {
            EXPECT_TRUE(test::waitUntil(
                [&] {
                    return themes.themes.value("th1").value("blocks").toArray().contains(QJsonValue(uid));
                },
                15000))
                << "the recording joins the theme";
            EXPECT_EQ(themePage->logic()->theme().blocks->count(uid), 1);
        } else {
            EXPECT_EQ(storedRow()->value("book_id").toLongLong(), 7);
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    for (const auto& r : service->requestsTo("/v1/block/upload-block")) {
                        if (r.jsonBody().value("unique_id").toString() == uid) {
                            return r.jsonBody().value("book_id").toInteger() == 7;
                        }
                    }
                    return false;
                },
                15000))
                << "posted with its book";
        }
        // The recording is torn down before the next page's.
        ASSERT_TRUE(test::waitUntil([&] { return !recording && controller() == nullptr; }, 15000));
    }
}
