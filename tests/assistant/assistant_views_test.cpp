// The assistant's rows, input bar, dialogs and history on the real views, over controllers that
// talk to the local service.
#include <QApplication>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "assistant/assistant_view_rules.h"
#include "assistant/history_record_logic.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/ai_history_widget.h"
#include "assistant/ui/ai_system_hint_widget.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popups_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/attachment_rows.h"
#include "assistant/ui/chat_rows.h"
#include "assistant_fixture.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "editor/ui/cached_note_documents.h"
#include "local_service/routes/search_state.h"
#include "notes/search/search_helper.h"
#include "support/recording_toast_notifier.h"

namespace vorlen::assistant::test {
namespace {

using namespace ui;

/// The window's side of the views: the store's notes, the registry slots and the system's
/// opener, which only record what they are given.
class ViewHost final : public AssistantPageHost {
public:
    AiAssistantLogic* openAssistant(const std::optional<AiAssistantTypeModel>& model) override {
        opened << hostKey(model);
        return nullptr;
    }
    AiAssistantLogic* findAssistant(const std::optional<AiAssistantTypeModel>& model) override {
        found << hostKey(model);
        return nullptr;
    }
    void closeAssistant(const std::optional<AiAssistantTypeModel>& model) override {
        closed << hostKey(model);
    }
    /// The host note's id, or "home" for the notes page's assistant.
    static QString hostKey(const std::optional<AiAssistantTypeModel>& model) {
        return hostNoteUniqueId(model).value_or(QStringLiteral("home"));
    }
    // One slot serves the home page and one serves host notes, whichever note it is. With create
    // false the call only looks and may return null. The host owns the object, so the pointer is
    // good until removeHistory is called for the same slot.
    HistoryRecordLogic* history(const std::optional<AiAssistantTypeModel>& model, bool create) override {
        std::unique_ptr<HistoryRecordLogic>& slot = model ? noteHistory : homeHistory;
        if (!slot && create) {
            slot = std::make_unique<HistoryRecordLogic>(model, client);
        }
        return slot.get();
    }
    void removeHistory(const std::optional<AiAssistantTypeModel>& model) override {
        (model ? noteHistory : homeHistory).reset();
    }
    // Made on first demand with the search set at that moment, so a test has to assign search
    // before it opens the note sheet. Later calls return the same controller until
    // removeNoteSelection.
    NoteSelectionController* noteSelection(bool create) override {
        if (!selection && create) {
            selection = std::make_unique<NoteSelectionController>(search);
        }
        return selection.get();
    }
    void removeNoteSelection() override { selection.reset(); }
    AssistantViewHosts viewHosts() override { return hosts; }
    std::optional<notes::ui::NoteListViewDeps> noteListDeps() override { return std::nullopt; }
    // Only one tag counts as known. The result matters to the note preview, which closes on true
    // and stays open on false; the name is recorded in both cases.
    bool selectTag(const QString& name) override {
        tags << name;
        return name == QStringLiteral("工作");
    }
    void sendAction(const QString& code) override { actions << code; }

    DioManager* client = nullptr;
    NoteSelectionController::Search search;
    AssistantViewHosts hosts;
    std::unique_ptr<HistoryRecordLogic> homeHistory;
    std::unique_ptr<HistoryRecordLogic> noteHistory;
    std::unique_ptr<NoteSelectionController> selection;
    QStringList tags;
    QStringList actions;
    QStringList opened, found, closed;
};

/// The preview window: the loader it was handed, run as the window would.
class RecordingPreview final : public editor::ImagePreviewOpener {
public:
    void open(Loader l) override { loader = std::move(l); }
    Loader loader;
};

// The tests call this and drop the task: a QCoro coroutine starts at once and runs on by itself.
// The loader is taken by value so that it lives in the coroutine's frame while its own coroutine
// is suspended. The result is written through a reference, so the caller's variable must outlive
// the loading, and tests wait until it has a value.
QCoro::Task<> runLoader(editor::ImagePreviewOpener::Loader loader,
                        std::optional<editor::ImagePreviewData>& out) {
    QCoro::Task<std::optional<editor::ImagePreviewData>> loading = loader();
    out = co_await std::move(loading);
}

// Adapts the search helper to the signature the note sheet expects. The keyword is taken by value
// and the query is a local, so both survive the suspension; the helper is only pointed to and must
// live until the search is finished.
QCoro::Task<std::optional<QList<ContentBean>>> searchPage(notes::SearchHelper* helper, QString keyword,
                                                          int page, int size) {
    notes::SearchQuery q;
    q.query = keyword;
    q.page = page;
    q.size = size;
    QCoro::Task<std::optional<QList<ContentBean>>> asking = helper->searchPage(q);
    std::optional<QList<ContentBean>> notes = co_await std::move(asking);
    co_return notes;
}

// Sets up the views' surroundings without leaving the program: links land in opened, the preview
// keeps its loader, and keys are signed by a fixed prefix. The assistants and the local service
// come from the base fixture.
class AssistantViewsTest : public AssistantTest {
protected:
    // The base goes first because client is used below. hosts is filled completely before it is
    // assigned to host, which holds a value of its own and would not see a field set afterwards.
    void SetUp() override {
        AssistantTest::SetUp();
        hosts.documents = &documents;
        hosts.selection = &selectionCoordinator;
        hosts.openUrl = [this](const QUrl& u) { opened << u; };
        hosts.media = [this] {
            editor::MediaHosts m;
            m.imagePreview = &preview;
            // The signed address is the prefix plus the unchanged key, so a test can work out the
            // exact result.
            m.signUrl = [](QString key) -> QCoro::Task<std::optional<QString>> {
                co_return QStringLiteral("https://oss.example/") + key;
            };
            return m;
        };
        host.client = client.get();
        host.hosts = hosts;
    }
    // Links opened by an answer go to the same list as those opened by the views, and looking up a
    // note finds nothing.
    AnswerDeps answerDeps() {
        AnswerDeps d;
        d.openUrl = [this](const QUrl& u) { opened << u; };
        d.findNote = [](const QString&) { return std::optional<ContentBean>(); };
        return d;
    }
    /// The answer row `index` of `a`, shown.
    std::unique_ptr<ChatSystemWidget> row(Assistant& a, int index) {
        auto w = std::make_unique<ChatSystemWidget>(hosts, a.logic.get(), index);
        // The row is sized and really shown because isVisible() is false for any child of a hidden
        // window, and several tests ask for it.
        w->resize(400, 600);
        w->show();
        return w;
    }
    // An answer is laid out through the event loop, so its chips, text and height are read only
    // after this returns true.
    static bool drawn(ChatSystemWidget& w) {
        return vorlen::test::waitUntil([&] { return w.answerView()->isSettled(); });
    }
    // A finished answer: sendType 1 reads as the system's side. An empty id becomes an absent one,
    // while an empty message stays a present, empty text; the action tests need both forms.
    static DialogueChat answer(const QString& id, const QString& message) {
        DialogueChat c;
        c.uniqueId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
        c.sendType = 1;
        c.message = message;
        c.state = ChatStateEnum::normal;
        return c;
    }
    // An empty address is kept as it is, which gives a source that is listed and counted but
    // cannot be opened.
    static Relate web(const QString& url) {
        Relate r;
        r.url = url;
        r.sourceName = QStringLiteral("站点");
        return r;
    }

    // hosts keeps plain pointers to documents, selectionCoordinator and preview. The fixture owns
    // all three, and the rows, being locals of a test body, are gone before it.
    editor::CachedNoteDocuments documents;
    controls::ReadOnlySelectionCoordinator selectionCoordinator;
    AssistantViewHosts hosts;
    RecordingPreview preview;
    ViewHost host;
    QList<QUrl> opened;
};

}  // namespace

TEST(AssistantViewRulesTest, TheCitationPassTagsAndSizes) {
    // Digits become a link that shows the number and has a fixed target, so the number itself must
    // be taken from the link's text. A citation with letters or nothing after the colon stays as
    // written.
    EXPECT_EQ(processCitationPatterns("a[citation:3]b"), "a[3](#tag-vl)b");
    EXPECT_EQ(processCitationPatterns("[citation:x][citation:][citation:12]"),
              "[citation:x][citation:][12](#tag-vl)");
    // Only the opening tags are removed by this pass; the closing ones remain in the result.
    EXPECT_EQ(processCitationPatterns("<references>r</references><question>q</question>"),
              "r</references>q</question>");
    struct Size {
        std::optional<qint64> bytes;
        QString shown;
    };
    // Sizes are shown in MB with one decimal. A single byte shows as 0.1, not 0.0; zero and an
    // unknown size look the same; 1572864 is 1.5 times 1048576.
    for (const Size& s :
         {Size{1, "0.1MB"}, Size{0, "0.0MB"}, Size{std::nullopt, "0.0MB"}, Size{1572864, "1.5MB"}}) {
        ContentAnalysi a;
        a.contentType = content_type::kFile;
        a.uploadType = upload_type::kReady;
        a.fileSize = s.bytes;
        EXPECT_EQ(resourceSubTitle(a), s.shown);
    }
    ContentAnalysi named;
    named.contentType = content_type::kFile;
    // The name decides, not the content type, which is file throughout. What follows the question
    // mark is ignored and so is case, so the first counts as a picture; a name without an
    // extension does not.
    for (const auto& [name, image] : {std::pair{"A.JPG?x=1", true}, {"photo", false}, {"a.pdf", false}}) {
        named.fileName = QString::fromUtf8(name);
        EXPECT_EQ(isPreviewableImage(named), image) << name;
    }
    // Parts are written without leading zeros. The seconds are made from a local time and shown as
    // local time, so the result is the same in any time zone.
    EXPECT_EQ(noteDetailTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)).toSecsSinceEpoch()),
              "2024/3/5 9:7:3");
    EXPECT_EQ(noteDetailTime(std::nullopt), "");
    // The attach menu: below a button near the top, 16 px from the right edge near it.
    EXPECT_EQ(attachMenuPosition(QRect(50, 100, 28, 28), 1000), QPoint(50, 136));
    // Too low for a menu underneath, so it goes above the button, 208 px over its top: 400 - 208 =
    // 192. Keeping x at 872 would cross the margin, so it moves left to 824, which leaves 176 px
    // up to the edge.
    EXPECT_EQ(attachMenuPosition(QRect(872, 400, 28, 28), 1000), QPoint(824, 192));
    EXPECT_EQ(PanelWidthRules::maxWidth(1000), 526);
    EXPECT_EQ(PanelWidthRules::maxWidth(600), 330);
}

TEST(AssistantViewRulesTest, TheTitleIsTheNotesTitleItsLeadingTextOrUntitled) {
    ContentBean titled;
    titled.title = QStringLiteral("  周会  ");
    ContentItem lead;
    lead.insert = QStringLiteral("一二三四五六七八九十一二三四五六七八九十多出的字\n");
    ContentBean untitled;
    untitled.content = ContentList{lead};
    const std::optional<AiAssistantTypeModel> none;
    EXPECT_EQ(assistantHeaderTitle(none), "VorlenAI");
    EXPECT_EQ(assistantHeaderTitle(AiAssistantTypeModel::summary(titled, ChatPageFromEnum::home)), "周会");
    // The leading text has 24 characters before its line break and is cut to the first 20.
    EXPECT_EQ(assistantHeaderTitle(AiAssistantTypeModel::summary(untitled, ChatPageFromEnum::home)),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
    // A note with neither title nor content still gets a heading, the text for untitled notes.
    EXPECT_EQ(assistantHeaderTitle(AiAssistantTypeModel::summary(ContentBean{}, ChatPageFromEnum::home)),
              QStringLiteral("无标题笔记"));
}

TEST_F(AssistantViewsTest, ACitationChipOpensItsSourceOnlyWhenTheAnswerHasThatManySources) {
    // Link opening is wired through answerDeps() here, so a tapped citation can be seen in opened.
    Assistant& a = open(std::nullopt, answerDeps());
    const QString d = dialogueOf(a);
    const QJsonArray three{QJsonObject{{"url", "https://a.example/1"}},
                           QJsonObject{{"url", "https://a.example/2"}},
                           QJsonObject{{"url", "https://a.example/3"}}};
    const QString message = QStringLiteral("见[citation:3]与[citation:x]");
    // The script is registered before the question is asked, since the service plays it as the
    // reply. The sources travel with the piece, beside the text that cites them.
    served().scripts.insert(d, {{local::AssistantState::piece(d, "a1", message, {}, three),
                                 local::AssistantState::closing(d, "a1", message)},
                                5,
                                false,
                                200});
    ASSERT_TRUE(ask(a, QStringLiteral("问")));
    // The question takes index 0 in the list and its answer index 1.
    auto w = row(a, 1);
    ASSERT_TRUE(drawn(*w));
    AnswerMarkdownView* view = w->answerView();
    // Only the numbered citation became a chip; the other one is still plain text, as the next
    // check shows.
    EXPECT_EQ(view->chipTexts(), QStringList{"3"});
    EXPECT_TRUE(view->plainText().contains(QStringLiteral("[citation:x]")))
        << view->plainText().toStdString();
    // chipCenter is given in the view's coordinates while the click goes to the text widget inside
    // it, so the point has to be mapped first.
    const auto tap = [&] {
        QTest::mouseClick(view->text(), Qt::LeftButton, {},
                          view->text()->mapFrom(view, view->chipCenter("3")));
    };
    tap();
    // Chip 3 counts from one and opens the third source, index 2 of the list.
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://a.example/3")});
    // With two sources the same chip opens nothing.
    a.logic->dialogueModel().chatList()[1].relates->removeLast();
    tap();
    // The row was not refreshed after the source was removed, so the number is compared with the
    // current list at the moment of the tap: 3 is more than 2, and nothing is added.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AssistantViewsTest, ActionsFollowTheAnswersStateTextAndIdAndRecommendationsOnlyTheLastRow) {
    Assistant& a = open();
    // A reference to the live list, not a copy: what is assigned below is what the rows read.
    QList<DialogueChat>& rows = a.logic->dialogueModel().chatList();
    DialogueChat withQuestions = answer("a1", QStringLiteral("答案"));
    withQuestions.recommendQuestions = QStringList{QStringLiteral("接着问")};
    rows = {answer("a0", QStringLiteral("答")), answer("", QStringLiteral("无编号")), answer("e1", QString()),
            withQuestions};
    struct Case {
        int index;
        QStringList shown;
    };
    // Each button has its own condition. Without an id there is nothing to evaluate, so dislike
    // goes; without text there is nothing to insert or copy; reset stays for every finished answer
    // here.
    for (const Case& c : {Case{0, {"insert_note", "copy", "dislike", "reset"}},
                          Case{1, {"insert_note", "copy", "reset"}}, Case{2, {"dislike", "reset"}}}) {
        auto w = row(a, c.index);
        QStringList shown;
        for (const char* name : {"insert_note", "copy", "dislike", "reset"}) {
            if (w->action(QString::fromLatin1(name))) {
                shown << QString::fromLatin1(name);
            }
        }
        EXPECT_EQ(shown, c.shown) << c.index;
        EXPECT_TRUE(w->recommendChips().isEmpty());
    }
    auto last = row(a, 3);
    // The list has four entries and index 3 is the last one, so its stored question appears as a
    // chip.
    EXPECT_EQ(last->recommendChips().size(), 1);
    // A streaming answer shows no actions.
    rows[3].state = ChatStateEnum::answer;
    // The state was changed directly in the list, so the row has to be told to read it again.
    last->refresh();
    // action() returns null for a button that is not there.
    EXPECT_EQ(last->action("reset"), nullptr);
    // Once another question follows, the row is no longer the last one.
    rows.append(answer("a2", QStringLiteral("新")));
    rows[3].state = ChatStateEnum::normal;
    last->refresh();
    EXPECT_TRUE(last->recommendChips().isEmpty());
}

TEST_F(AssistantViewsTest, ASecondDislikeSaysSoAndTheFirstReachesTheService) {
    vorlen::test::RecordingToastNotifier toasts;
    Assistant& a = open();
    ASSERT_TRUE(ask(a, QStringLiteral("问")));
    auto w = row(a, 1);
    // The buttons appear only once the answer is finished, so the test waits for the one it needs.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return w->action("dislike") != nullptr; }));
    auto* dislike = qobject_cast<ChatDislikeButton*>(w->action("dislike"));
    // The first click fills the button and sends the evaluation; the second only brings the toast.
    // Both go to the same pointer, so the row must not rebuild the button on the first click.
    QTest::mouseClick(dislike, Qt::LeftButton);
    EXPECT_TRUE(dislike->isFilled());
    QTest::mouseClick(dislike, Qt::LeftButton);
    EXPECT_TRUE(std::any_of(toasts.calls.begin(), toasts.calls.end(),
                            [](const QString& c) { return c.contains(QStringLiteral("您已踩过了")); }));
    // The request leaves asynchronously, so its arrival is waited for and not read right after the
    // click.
    EXPECT_TRUE(vorlen::test::waitUntil(
        [&] { return !service->requestsTo("/v1/ai-assistant/chat-evaluation").empty(); }));
}

TEST_F(AssistantViewsTest, ReasoningIsWholeWhileStreamingAndTwoLinesForAChatFromHistory) {
    Assistant& a = open();
    QList<DialogueChat>& rows = a.logic->dialogueModel().chatList();
    DialogueChat streaming = answer("a1", QString());
    streaming.state = ChatStateEnum::answer;
    streaming.reasoningContent = QStringLiteral("先想一想");
    // Three values matter here: false is a stream still running, true is one that ended in this
    // session, and absent, as in the second answer, is a chat loaded from history.
    streaming.isStopChatStream = false;
    DialogueChat stored = answer("a2", QStringLiteral("答"));
    stored.reasoningContent = QStringLiteral("很长的思考");
    stored.reasoningTime = 7;
    stored.isStopChatStream = std::nullopt;
    rows = {streaming, stored};
    auto live = row(a, 0);
    // While the stream runs there is no duration yet; the stored answer below shows its seconds in
    // the header instead.
    EXPECT_EQ(live->reasoningHeader()->text(), QStringLiteral("思考中..."));
    EXPECT_TRUE(live->reasoningView()->isVisible());
    auto old = row(a, 1);
    EXPECT_EQ(old->reasoningHeader()->text(), QStringLiteral("已深度思考（用时7秒）"));
    // The full text and the shortened one are separate widgets, and just one of them is visible
    // for the stored answer.
    EXPECT_FALSE(old->reasoningView()->isVisible());
    EXPECT_TRUE(old->reasoningCollapsed()->isVisible());
    // Clicking the header opens the stored reasoning, and the choice still holds after refresh()
    // has read the row again.
    QTest::mouseClick(old->reasoningHeaderBox(), Qt::LeftButton);
    old->refresh();
    EXPECT_TRUE(old->reasoningView()->isVisible());
}

TEST_F(AssistantViewsTest, TheSourceListOpensClosesAndKeepsItsStateWhenTheRowIsBuiltAgain) {
    Assistant& a = open();
    DialogueChat c = answer("a1", QStringLiteral("答"));
    // The third source has no address but still counts towards the number in the header.
    c.relates = QList<Relate>{web("https://x.example/1"), web("https://x.example/2"), web("")};
    a.logic->dialogueModel().chatList() = {c};
    auto w = row(a, 0);
    ChatSourceListWidget* sources = w->sources();
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->headerText(), QStringLiteral("参考3个来源"));
    // The list starts closed, and no items exist until the header is clicked.
    EXPECT_TRUE(sources->items().isEmpty());
    QTest::mouseClick(sources->header(), Qt::LeftButton);
    ASSERT_EQ(sources->items().size(), 3);
    QTest::mouseClick(sources->items().at(1), Qt::LeftButton);
    QTest::mouseClick(sources->items().at(2), Qt::LeftButton);  // no address: nothing opens
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://x.example/2")});
    // The widget is destroyed and a new one made for the same answer. It comes up open, so the
    // open state has to be kept outside the widget.
    w.reset();
    auto again = row(a, 0);
    EXPECT_EQ(again->sources()->items().size(), 3);
    QTest::mouseClick(again->sources()->header(), Qt::LeftButton);
    EXPECT_TRUE(again->sources()->items().isEmpty());
}

TEST_F(AssistantViewsTest, AttachmentTilesShowUploadStateKindAndOpenTheTappedImageAmongTheRowsImages) {
    // The name serves as id, file name and end of the storage path, so the preview's results below
    // can be traced back to a tile.
    const auto item = [](qint64 type, const QString& name, qint64 state) {
        ContentAnalysi a;
        a.contentType = type;
        a.fileId = name;
        a.fileName = name;
        a.filePath = "test/ai-chat/" + name;
        a.uploadType = state;
        return a;
    };
    // With callbacks given and the read-only flag false, the tiles get remove buttons and the row
    // its add tile; the read-only row at the end of this test has neither.
    ContentAnalysisRowWidget row(hosts, {[](const ContentAnalysi&) {}, [] {}, false});
    row.setItems({item(content_type::kImage, "a.png", upload_type::kReady),
                  item(content_type::kFile, "doc.pdf", upload_type::kUploading),
                  item(content_type::kFile, "B.JPG?x=1", upload_type::kReady),
                  item(content_type::kImage, "c.png", upload_type::kFailed)});
    row.show();
    ASSERT_EQ(row.tiles().size(), 4);
    EXPECT_EQ(row.tiles().at(1)->subtitleText(), QStringLiteral("上传中..."));
    EXPECT_TRUE(row.tiles().at(1)->showsSpinner());
    EXPECT_EQ(row.tiles().at(1)->thumbnailKind(), "file");
    // Sent as a file, yet shown as a picture, because its name has a picture's extension once the
    // part after the question mark is left out.
    EXPECT_EQ(row.tiles().at(2)->thumbnailKind(), "image");
    EXPECT_EQ(row.tiles().at(3)->subtitleText(), QStringLiteral("上传失败"));
    EXPECT_EQ(row.tiles().at(3)->subtitleColor(), Theme::current().colors.dangerRed);
    EXPECT_NE(row.addTile(), nullptr);
    EXPECT_NE(row.tiles().at(0)->removeButton(), nullptr);

    // The preview gathers the pictures of the whole row, not only the tapped one. The pdf is
    // passed over, while c.png counts although its upload failed, so there are 3, and tile 2 of
    // the row becomes index 1.
    QTest::mouseClick(row.tiles().at(2), Qt::LeftButton);
    ASSERT_TRUE(preview.loader);
    std::optional<editor::ImagePreviewData> data;
    runLoader(preview.loader, data);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return data.has_value(); }));
    ASSERT_EQ(data->media.size(), 3);
    EXPECT_EQ(data->index, 1);
    EXPECT_EQ(data->media.at(1).name, "B.JPG?x=1");
    // The address is signed from the file path and keeps the question mark of the name unchanged.
    EXPECT_EQ(data->media.at(1).url, "https://oss.example/test/ai-chat/B.JPG?x=1");

    // A question's row is read-only whatever the entries say.
    ContentAnalysisRowWidget question(hosts, {{}, {}, true});
    question.setItems({item(content_type::kImage, "a.png", upload_type::kReady)});
    EXPECT_EQ(question.tiles().at(0)->removeButton(), nullptr);
    EXPECT_EQ(question.addTile(), nullptr);
}

TEST_F(AssistantViewsTest, TheInputBarTakes2000CharactersSendsOnPlainEnterAndShowsTheScopeAndStop) {
    Assistant& a = open();
    AiBottomBar bar(hosts, a.bar.get());
    bar.resize(400, 200);
    bar.show();
    QuestionField* field = bar.field();
    field->setFocus();
    // 1999 characters leave room for one: b is taken as number 2000 and c is refused. The field
    // and the controller must agree on the result, whichever of them was changed.
    a.bar->setText(QString(1999, QLatin1Char('a')));
    QTest::keyClicks(field, "bc");
    EXPECT_EQ(field->toPlainText().size(), 2000);
    EXPECT_EQ(a.bar->text().size(), 2000);
    a.bar->setText(QStringLiteral("第一行"));
    // Text set through the controller shows up in the field, but the line break is inserted at the
    // cursor, so the cursor is moved to the end first.
    field->moveCursor(QTextCursor::End);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(a.bar->text(), QStringLiteral("第一行\n"));
    // While the input method is still composing, Enter belongs to it and must not send the
    // half-typed question; no request reaches the service.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(served().params.size(), 0);
    // Committing the text ends the composition. Left open, it would also swallow the Enter that
    // sends the question later in this test.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(field, &committed);

    // Attachments and no scope: "选择范围" dimmed, and it still opens the scope dialog.
    a.bar->setScopeWholeNote(false);
    a.bar->setScopeWholeNetwork(false);
    a.bar->addAttachment(readyFile("f1", "a.txt"));
    EXPECT_EQ(bar.scopeLabel(), QStringLiteral("选择范围"));
    EXPECT_DOUBLE_EQ(bar.scopeOpacity(), 0.3);
    // The bar reaches its dialogs only through this object, so it is handed to the controller
    // before the chip is clicked.
    AssistantPopupsView popups(host, std::nullopt, &bar);
    a.bar->setPopups(&popups);
    QTest::mouseClick(bar.scopeChip(), Qt::LeftButton);
    ASSERT_NE(popups.shown(), nullptr);
    auto* scope = popups.shown()->findChild<ScopeSelectionWidget*>();
    ASSERT_NE(scope, nullptr);
    // Both scopes are off, so the first two clicks switch them on and the next two switch them
    // off. The host receives one code per click: 0008 and 0010 for on, 0009 and 0011 for off.
    QTest::mouseClick(scope->row(0), Qt::LeftButton);
    QTest::mouseClick(scope->row(1), Qt::LeftButton);
    // With both scopes chosen the label gives way to two icons.
    EXPECT_EQ(bar.scopeLabel(), QString());
    EXPECT_EQ(bar.scopeIconCount(), 2);
    QTest::mouseClick(scope->row(0), Qt::LeftButton);
    QTest::mouseClick(scope->row(1), Qt::LeftButton);
    EXPECT_EQ(host.actions, (QStringList{"0008", "0010", "0009", "0011"}));
    EXPECT_EQ(bar.scopeLabel(), QStringLiteral("选择范围"));
    popups.shown()->closeOverlay();
    // The controller lives on after this local object, so the pointer is taken back before the
    // object goes away.
    a.bar->setPopups(nullptr);

    a.bar->clearSelected();
    const QString d = dialogueOf(a);
    // One piece and no closing record: the answer stays unfinished, so the button keeps showing
    // stop until it is clicked.
    served().scripts.insert(d, {{local::AssistantState::piece(d, "a1", QStringLiteral("半"))}, 5, true, 200});
    a.bar->setText(QStringLiteral("问"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(
        vorlen::test::waitUntil([&] { return bar.sendButton()->asset() == "assets/svg/ic_ai_stop.svg"; }));
    // The stop takes effect at once: the send icon is expected back without waiting for the
    // service.
    QTest::mouseClick(bar.sendButton(), Qt::LeftButton);
    EXPECT_EQ(bar.sendButton()->asset(), "assets/svg/ic_ai_send.svg");
}

TEST_F(AssistantViewsTest, TheAttachMenuOpensBelowAnAttachButtonNearTheTopAndChoosesNotes) {
    QWidget window;
    window.resize(600, 500);
    Assistant& a = open();
    // The window owns the bar as its child. The popups object is declared later, so it is
    // destroyed before the bar it points to.
    auto* bar = new AiBottomBar(hosts, a.bar.get(), &window);
    bar->setGeometry(0, 80, 600, 160);
    window.show();
    // The expected position is worked out from the button's place in the window, so the window has
    // to be laid out and on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AssistantPopupsView popups(host, std::nullopt, bar);
    a.bar->setPopups(&popups);
    QTest::mouseClick(bar->attachButton(), Qt::LeftButton);
    ASSERT_NE(popups.shown(), nullptr);
    auto* menu = popups.shown()->findChild<FloatingSelectionDialog*>();
    ASSERT_NE(menu, nullptr);
    const QRect button(bar->attachButton()->mapTo(&window, QPoint(0, 0)), bar->attachButton()->size());
    // QRect::bottom() is y + height - 1, so the added 1 gives the first row below the button, and
    // 8 px of gap follow, as in the rule for a button near the top.
    EXPECT_EQ(menu->pos(), QPoint(button.x(), button.bottom() + 1 + 8));
    a.bar->setPopups(nullptr);
}

TEST_F(AssistantViewsTest, NoteSelectionPagesSearchesOnceAndConfirmsTheChosenNotes) {
    auto& search = service->state<local::SearchState>();
    // 25 notes make one full page of 20 and a rest of 5. Each text contains "ab" and none contains
    // "abc", which the searches below rely on.
    for (int i = 0; i < 25; ++i) {
        search.notes.append(QJsonObject{{"unique_id", QStringLiteral("s%1").arg(i)},
                                        {"type", 1},
                                        {"status", 1},
                                        {"content", QStringLiteral(R"([{"insert":"笔记%1 ab\n"}])").arg(i)}});
    }
    notes::SearchHelper helper({client.get()});
    // The lambda refers to the local helper, so it can serve only while this test body runs.
    host.search = [&helper](QString keyword, int page, int size) {
        return searchPage(&helper, std::move(keyword), page, size);
    };
    QWidget window;
    window.resize(800, 700);
    Assistant& a = open();
    auto* bar = new AiBottomBar(hosts, a.bar.get(), &window);
    window.show();
    AssistantPopupsView popups(host, std::nullopt, bar);
    a.bar->setPopups(&popups);
    // A note attached before that the first page does not list.
    ContentBean far;
    far.unique_id = QStringLiteral("far");
    a.bar->addAttachment(ContentAnalysi::fromNote(far));
    a.bar->showNoteSelectionSheet();
    ASSERT_NE(popups.shown(), nullptr);
    auto* sheet = popups.shown()->findChild<NoteSelectionSheet*>();
    // Opening the sheet creates the controller through the host, so there is none to fetch before
    // that call.
    NoteSelectionController* c = host.selection.get();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c->notes().size() == 20; }));
    // page() is the number of the page to ask for next, so it is 2 once the first one is in. A
    // full page means there may be more.
    EXPECT_EQ(c->page(), 2);
    EXPECT_TRUE(c->hasMore());
    // A refresh overlapping a next page: the stale page is dropped, nothing is listed twice.
    (void)c->loadNotes(false);
    (void)c->loadNotes(true);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !c->isLoading(); }));
    // A set keeps each id once, so equal sizes prove that no note is listed twice.
    QSet<QString> ids;
    for (const ContentBean& n : c->notes()) {
        ids.insert(n.unique_id.value_or(""));
    }
    EXPECT_EQ(ids.size(), c->notes().size());
    (void)c->loadNotes(false);
    // The remaining 5 arrive and make 25. A page shorter than 20 is the last one, which turns
    // hasMore off and shows the footer's text.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !c->isLoading() && c->notes().size() == 25; }));
    EXPECT_FALSE(c->hasMore());
    EXPECT_EQ(sheet->footerLabel()->text(), QStringLiteral("没有更多数据了"));

    // Taken before typing, because the pages loaded above have been counted as well.
    const int before = c->requests();
    QTest::keyClicks(sheet->searchField(), "ab");
    // Typed right after the first two letters, this one joins them: only a single request goes
    // out, with the whole keyword.
    QTest::keyClicks(sheet->searchField(), "c");
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return c->requests() > before && !c->isLoading(); }));
    EXPECT_EQ(c->requests(), before + 1);
    EXPECT_EQ(c->keyword(), "abc");
    EXPECT_EQ(sheet->emptyLabel()->text(), QStringLiteral("未找到相关笔记"));

    sheet->searchField()->clear();
    sheet->searchField()->setText("ab");
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);
    // The shorter keyword matches all 25 notes again, and the listing restarts with its first page
    // of 20.
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !c->isLoading() && c->notes().size() == 20; }));
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("确定"));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);  // nothing chosen: ignored
    EXPECT_NE(popups.shown(), nullptr);
    sheet->tapCard(0);
    sheet->tapCard(3);
    // Only the notes tapped here are counted; the one attached earlier is not part of the 2.
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("确定(2)"));
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("已选择 2 条内容"));
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QStringList attached;
    for (const ContentAnalysi& x : a.bar->selectedList()) {
        attached << x.contentId.value_or("");
    }
    // The chosen notes come first. The earlier note follows them, although the sheet never listed
    // it: confirming must not drop an attachment the user could not see there.
    EXPECT_EQ(attached, (QStringList{"s0", "s3", "far"}));
    a.bar->setPopups(nullptr);
}

TEST_F(AssistantViewsTest, TheNotePreviewShowsTheTimeAndATappedKnownTagFiltersTheNotes) {
    QWidget window;
    window.resize(800, 700);
    window.show();
    ContentBean n;
    n.unique_id = QStringLiteral("n1");
    n.create_time = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)).toSecsSinceEpoch();
    AssistantOverlay* overlay = showNoteDetailDialog(&window, host, n);
    ASSERT_NE(overlay, nullptr);
    // A QPointer turns null when the overlay is deleted, so the test can tell whether it is gone
    // without touching a dangling pointer.
    QPointer<AssistantOverlay> guard(overlay);
    auto* detail = overlay->findChild<NoteDetailWidget*>();
    EXPECT_EQ(detail->timeText(), "2024/3/5 9:7:3");
    detail->onTagTap(QStringLiteral("未知"));
    // The host answered false for the unknown tag, so the preview has to stay.
    EXPECT_TRUE(guard && guard->isVisible());
    detail->onTagTap(QStringLiteral("工作"));
    // The overlay is deleted later from the event loop, hence the wait. Both taps reach the host,
    // the refused one included.
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !guard; }));
    EXPECT_EQ(host.tags, (QStringList{"未知", "工作"}));
}

TEST_F(AssistantViewsTest, HistoryShowsEachDialogueOnceSplitsANotesOwnAndReloadsAfterAFailedDelete) {
    QJsonArray list;
    for (int i = 0; i < 50; ++i) {
        list.append(QJsonObject{{"unique_id", QStringLiteral("d%1").arg(i)},
                                {"title", QStringLiteral("对话%1").arg(i)},
                                {"block_unique_id", i < 2 ? "n1" : ""},
                                {"created_at", "2024-05-01"}});
    }
    // Repeats d0, so the service returns 51 entries and the view may show just 50. It also shifts
    // the later entries by one: list.at(2) is d1 and list.at(3) is d2.
    list.insert(1, list.at(0));
    served().listOverride = list;
    QWidget window;
    window.resize(800, 700);
    window.show();
    AiAssistantTypeModel model = AiAssistantTypeModel::summary(note("n1"), ChatPageFromEnum::detail);
    AssistantOverlay* overlay = showHistoryDialog(&window, host, model, {}, {});
    ASSERT_NE(overlay, nullptr);
    // While the first dialog is open a second request for the same host is turned down with null.
    EXPECT_EQ(showHistoryDialog(&window, host, model, {}, {}), nullptr);
    auto* history = overlay->findChild<AiHistoryWidget*>();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return history->rows().size() == 50; }));
    EXPECT_EQ(history->titleText(), QStringLiteral("历史问答（50）"));
    EXPECT_EQ(history->sectionTitles(), (QStringList{"笔记关联历史", "剩余全部历史"}));
    EXPECT_EQ(history->rowTitles().mid(0, 3), (QStringList{"对话0", "对话1", "对话2"}));
    EXPECT_EQ(served().listQueries.size(), 1);
    EXPECT_EQ(served().listQueries.at(0).value("size").toString(), "50");
    // The query names the host note, yet dialogues of other origin are listed too; the split into
    // sections is made from each entry's own block_unique_id.
    EXPECT_EQ(served().listQueries.at(0).value("block_unique_id").toString(), "n1");

    served().deleteRefusal = 500;
    QPointer<AssistantOverlay> guard(overlay);
    // The service refuses this delete, so the list is fetched once more to show what is really
    // stored, and the dialog stays open.
    history->deleteChat(ChatItem::fromJson(list.at(2).toObject()).value());
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return served().listQueries.size() == 2; }));
    EXPECT_TRUE(guard && guard->isVisible());

    // On the notes page: no section titles and no divider after the last row.
    guard->closeOverlay();
    // Set before the dialog opens, since opening is what fetches the list. d0 still names n1, but
    // without a host note it gets no section of its own.
    served().listOverride = QJsonArray{list.at(0), list.at(3)};
    AssistantOverlay* plain = showHistoryDialog(&window, host, std::nullopt, {}, {});
    ASSERT_NE(plain, nullptr);
    auto* flat = plain->findChild<AiHistoryWidget*>();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return flat->rows().size() == 2; }));
    EXPECT_TRUE(flat->sectionTitles().isEmpty());
    // Dividers stand between rows only: two rows, one divider.
    EXPECT_EQ(flat->dividerCount(), 1);
    EXPECT_TRUE(host.closed.isEmpty())
        << "the history's dialogs leave the assistants open: " << host.closed.join(',').toStdString();
}

// Outside Markdown never makes the program read a file: a table cell naming a picture (a path, a
// network form of it, an HTML tag) shows the alt text or the tag as written, one line high and
// without the picture; a cell naming a device ends with the answer shown.
TEST_F(AssistantViewsTest, PicturesInAnAnswersTableCellsShowAsTextAndNothingIsRead) {
    QTemporaryDir files;
    // A solid red picture makes a leak visible in two ways: by its 400 px of height and by pure
    // red pixels, a colour not otherwise expected in the answer.
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString png = files.filePath("red.png");
    ASSERT_TRUE(red.save(png));
    // The last entry names a device that has no end, so reading it would never finish; reaching
    // the end of the loop is part of what is tested.
    const struct {
        QString cell;
        QString shown;
    } cases[] = {
        {QStringLiteral("![x](%1)").arg(png), "x"},
        {QStringLiteral("![y](//%1)").arg(png), "y"},
        {QStringLiteral("<img src=\"%1\"/>").arg(png), "<img"},
        {QStringLiteral("![z](/dev/zero)"), "z"},
    };
    Assistant& a = open(std::nullopt, answerDeps());
    const QString d = dialogueOf(a);
    int question = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell.toStdString());
        // The cell sits in a table of one column, with a paragraph after it to show that the rest
        // of the answer is still laid out.
        const QString message = QStringLiteral("| 列 |\n|---|\n| %1 |\n\n完").arg(c.cell);
        const QString id = QStringLiteral("p%1").arg(question);
        served().scripts.insert(d, {{local::AssistantState::piece(d, id, message, {}, {}),
                                     local::AssistantState::closing(d, id, message)},
                                    5,
                                    false,
                                    200});
        ASSERT_TRUE(ask(a, QStringLiteral("问%1").arg(question)));
        // Each round adds a question and its answer to the same dialogue, so the answers stand at
        // 1, 3, 5 and 7.
        auto w = row(a, 2 * question + 1);
        ASSERT_TRUE(drawn(*w));
        AnswerMarkdownView* view = w->answerView();
        // The view gets its full height for this width, so the grab covers the whole answer and
        // not just the visible part; at least 1 px keeps the size valid.
        view->resize(400, std::max(1, view->heightForWidth(400)));
        EXPECT_LT(view->heightForWidth(400), 160) << "a table of one line, no 400 px picture";
        const QImage shot = view->grab().toImage();
        int redPixels = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                // The comparison adds 1 for each pure red pixel and 0 for any other.
                redPixels += shot.pixelColor(x, y) == QColor(255, 0, 0);
            }
        }
        EXPECT_EQ(redPixels, 0) << "the picture was drawn";
        ++question;
    }
}

// The welcome panel's title and introduction come from the service and are kept: their pictures
// show as alt texts one line high, a device named there is never read, also when the panel is
// drawn again from the stored configuration.
TEST_F(AssistantViewsTest, TheWelcomePanelShowsPicturesOfTheServersTextsAsTheirAltTexts) {
    QTemporaryDir files;
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString png = files.filePath("red.png");
    ASSERT_TRUE(red.save(png));
    // The title puts the picture after an emoji and the introduction consists of nothing but one,
    // so text around a picture and a picture alone are both covered.
    served().handlerInfo.insert("title", QStringLiteral("👋 ![x](%1)").arg(png));
    served().handlerInfo.insert("description", QStringLiteral("![y](/dev/zero)"));
    std::optional<AiModelConfig> fetched;
    // The configuration arrives through the callback, which writes to the local above; the task is
    // held in a variable until the test ends.
    auto refreshing = config->upAiConfig(
        std::nullopt, [&](const std::optional<AiModelConfig>& c) { fetched = c; }, {},
        ChatPageFromEnum::home);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return fetched.has_value(); }));
    // The path is still in the received text, so it is the panel that turns the picture into its
    // alt text, not the service or the configuration.
    ASSERT_TRUE(fetched->title && fetched->title->contains(png));
    // A second reader that is not asked to fetch anything: its configuration can only be the
    // stored one.
    AiHelperConfigUtil reopened(client.get());
    for (const AiModelConfig& shown : {*fetched, reopened.aiConfig()}) {
        AiSystemHintWidget panel;
        panel.resize(360, 400);
        panel.setConfig(shown);
        panel.show();
        const QList<QTextBrowser*> texts = panel.findChildren<QTextBrowser*>();
        // The browsers are indexed below, the title first and the introduction second, so a
        // different number has to end the test here.
        ASSERT_EQ(texts.size(), 2);
        EXPECT_TRUE(texts[0]->document()->toPlainText().contains(u'x'))
            << texts[0]->document()->toPlainText().toStdString();
        EXPECT_EQ(texts[1]->document()->toPlainText(), QStringLiteral("y"));
        for (QTextBrowser* t : texts) {
            EXPECT_LT(t->document()->size().height(), 60) << "one line, no picture";
            // Height alone would miss a picture that failed to load. In a text document a picture
            // is a fragment with an image format, loaded or not, so every fragment is checked.
            for (QTextBlock b = t->document()->begin(); b.isValid(); b = b.next()) {
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
                }
            }
        }
    }
}

}  // namespace vorlen::assistant::test
