// What a card shows by note type and state, measured by the painter the list draws with.
#include "card_fixture.h"
#include "editor/ui/cached_note_documents.h"
#include "notes/cards/card_rules.h"
#include "notes/ui/card_media_blocks.h"
#include "notes/ui/note_card_painter.h"

using namespace vorlen;
using namespace vorlen::notes::cards;
using namespace vorlen::notes::ui;

namespace {

// Works on the painter directly, without a window, list or store: each test builds a note in
// memory, lays it out through layoutOf and asserts on the returned CardLayout.
class CardLayoutTest : public ::testing::Test {
protected:
    // Lays the note out with a painter made for this one call, so nothing set for one show type
    // carries over to the next call. Leaving `show` empty gives the ordinary list card; a test
    // passes a value to get the card of another place, such as the quote dialog.
    CardLayout layoutOf(const ContentBean& note, int headerWidth = 560,
                        std::optional<NoteShowType> show = std::nullopt) {
        NoteCardPainter painter({&documents, &media, {}, {}, show});
        // The painter takes the width of the whole card, so both margins and the padding of both
        // sides are added back here. That lets a test name the header width itself, which the
        // thresholds depend on: 448 passed in means a header of 448, whatever the margins are.
        return painter.layout(note,
                              headerWidth + NoteCardPainter::kMarginLeft + NoteCardPainter::kMarginRight +
                                  2 * NoteCardPainter::kPadX,
                              {});
    }
    // Keeps the order of the layout, so comparing the result with a list checks the sequence of
    // the blocks as well as their presence.
    static QList<MediaPart> partsOf(const CardLayout& l) {
        QList<MediaPart> out;
        for (const auto& p : l.parts) {
            out << p.part;
        }
        return out;
    }
    // Puts an action that shows its icon without its label in square brackets, "[编辑]" against
    // "编辑". One list comparison then covers which actions stand in the header, their order and how
    // each one is shown.
    static QStringList labels(const CardLayout& l) {
        QStringList out;
        for (const auto& a : l.actions) {
            out << (a.action.showLabel ? a.action.label
                                       : QStringLiteral("[") + a.action.label + QStringLiteral("]"));
        }
        return out;
    }
    // Handed to the painter by address together with `media`; as fixture members both outlive the
    // painter, which is local to layoutOf.
    editor::CachedNoteDocuments documents;
    PlaceholderMediaBlocks media;
};

Media picture() {
    Media m;
    m.id = QStringLiteral("f1");
    m.path = QStringLiteral("a.png");
    return m;
}

}  // namespace

// Text, attachment and state are the same for each row, so the differences in the result come from
// the type string alone. The last three rows get neither text nor blocks although the note carries
// both.
TEST_F(CardLayoutTest, EveryTypeHasItsBodyAndAnUnknownTypeAnEmptyOneUnderAWorkingHeader) {
    struct Case {
        const char* type;
        bool text;
        QList<MediaPart> parts;
    } cases[] = {
        {"text", true, {MediaPart::pictures}},
        {"textAndImage", true, {MediaPart::pictures}},
        {"longNote", true, {}},
        {"image", false, {MediaPart::pictures}},
        {"video", false, {MediaPart::video}},
        {"textAndVideo", true, {MediaPart::video}},
        {"file", true, {MediaPart::file}},
        {"location", true, {MediaPart::locationMap}},
        // A voice note's transcript above its body.
        {"voice", true, {MediaPart::voice}},
        {"audio", true, {MediaPart::voice}},
        {"link", false, {}},
        {"textAndAudio", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // cardNote always fills in a line of text, so an empty `l.text` for "image" or "video"
        // means the type leaves the text out, not that there was none.
        ContentBean note = test::cardNote("n", QString::fromLatin1(c.type));
        note.attachment = MediaList{picture()};
        const CardLayout l = layoutOf(note);
        EXPECT_EQ(!l.text.isEmpty(), c.text) << c.type;
        EXPECT_EQ(partsOf(l), c.parts) << c.type;
        // Stops the test here when the header is empty, because last() in the next check must not
        // be called on an empty list.
        ASSERT_FALSE(l.actions.isEmpty()) << c.type;
        EXPECT_EQ(l.actions.last().action.id, HeaderActionId::share) << "the header works for " << c.type;
    }
}

// One note is carried through the states, and each step builds on the fields set before it:
// parsing shows the extraction box in place of the pictures, success brings the pictures back.
TEST_F(CardLayoutTest, LinkCollectionAndSummaryDecideBetweenPicturesExtractionAndSummary) {
    ContentBean note = test::cardNote("n", "textAndImage");
    note.attachment = MediaList{picture()};
    note.share_parse_task_status = int(ParseLinkStatus::parsing);
    EXPECT_EQ(partsOf(layoutOf(note)), QList<MediaPart>{MediaPart::extractBox});
    note.share_parse_task_status = int(ParseLinkStatus::success);
    EXPECT_EQ(partsOf(layoutOf(note)), QList<MediaPart>{MediaPart::pictures});
    // The parse status is still success at this point, so this shows that the summary displaces
    // the pictures the previous step had.
    note.collectSummaryType = 1;
    EXPECT_EQ(partsOf(layoutOf(note)), QList<MediaPart>{MediaPart::aiSummary});
    ContentBean longNote = test::cardNote("l", "longNote");
    longNote.attachment = MediaList{picture()};
    longNote.share_parse_task_status = int(ParseLinkStatus::parsing);
    EXPECT_TRUE(partsOf(layoutOf(longNote)).isEmpty()) << "a long note shows neither box nor pictures";
}

TEST_F(CardLayoutTest, AFileNoteWithoutTextShowsOnlyItsBlockAndTheSummaryRowByStatus) {
    ContentBean note = test::cardNote("f", "file");
    // A lone line break counts as no text, which is why the layout's text is expected to be empty
    // below.
    note.content = ContentList{test::textItem("\n")};
    // These statuses each put a summary row on the card, while 4, tried at the end, gives none.
    for (qint64 status : {1, 3, 5}) {
        note.fileSummaryStatus = status;
        const CardLayout l = layoutOf(note);
        EXPECT_TRUE(l.text.isEmpty());
        EXPECT_TRUE(l.fileLook.has_value()) << status;
        EXPECT_LT(l.fileRow.bottom(), l.parts.first().rect.top()) << "the row sits above the file block";
    }
    note.fileSummaryStatus = 5;
    const CardLayout tooLong = layoutOf(note);
    EXPECT_EQ(tooLong.fileLook->text, "超过最大页数");
    EXPECT_TRUE(tooLong.fileRetry.isEmpty()) << "no retry for a document that is too long";
    EXPECT_FALSE(tooLong.fileClose.isEmpty());
    note.fileSummaryStatus = 4;
    EXPECT_FALSE(layoutOf(note).fileLook.has_value());
}

// Pins both sides of the threshold: 448 is still compact and 449 is the first width with all
// labels. The order of the actions is the same on both sides.
TEST_F(CardLayoutTest, CompactHeaderAt448ShowsIconsButShareAndAllLabelsAt449) {
    ContentBean note = test::cardNote("n", "text");
    EXPECT_EQ(labels(layoutOf(note, 448)), (QStringList{"[编辑]", "[追记]", "[待办]", "[复制]", "分享"}));
    EXPECT_EQ(labels(layoutOf(note, 449)), (QStringList{"编辑", "追记", "待办", "复制", "分享"}));
    note.is_todo = 1;
    const CardLayout todo = layoutOf(note, 449);
    // Index 2 is the to-do action, third in the lists above; marking the note changes its label
    // and leaves its place alone.
    EXPECT_EQ(todo.actions[2].action.label, "取消待办");
    EXPECT_TRUE(todo.actions[2].action.active) << "an active to-do is green at rest";
}

// Waiting and failed uploads put one more entry in front of the usual five. Parsing leaves copy
// and share, the vault drops the to-do, and the quote dialog drops both append and to-do; the last
// two also stop the card from being dragged.
TEST_F(CardLayoutTest, HeaderFollowsUploadStateLinkParsingVaultAndQuoteDialog) {
    struct Case {
        const char* name;
        std::function<void(ContentBean&)> set;
        std::optional<NoteShowType> show;
        QStringList labels;
        bool draggable;
    } cases[] = {
        {"waiting",
         [](ContentBean& n) { n.isUploadSuccess = UploadStatusType::notUpload; },
         {},
         {"待同步", "编辑", "追记", "待办", "复制", "分享"},
         true},
        {"failed",
         [](ContentBean& n) { n.isUploadSuccess = UploadStatusType::uploadFail; },
         {},
         {"点击重发", "编辑", "追记", "待办", "复制", "分享"},
         true},
        {"parsing",
         [](ContentBean& n) { n.share_parse_task_status = int(ParseLinkStatus::parsing); },
         {},
         {"复制", "分享"},
         true},
        {"vault", [](ContentBean& n) { n.isVault = 1; }, {}, {"编辑", "追记", "复制", "分享"}, false},
        {"quote dialog", [](ContentBean&) {}, NoteShowType::quoteDialog, {"编辑", "复制", "分享"}, false},
    };
    for (const Case& c : cases) {
        ContentBean note = test::cardNote("n", "text");
        c.set(note);
        const CardLayout l = layoutOf(note, 560, c.show);
        EXPECT_EQ(labels(l), c.labels) << c.name;
        EXPECT_EQ(l.model.draggable, c.draggable) << c.name;
    }
    ContentBean editing = test::cardNote("e", "text");
    editing.isEdit = true;
    const CardLayout l = layoutOf(editing);
    EXPECT_TRUE(l.model.hidden);
    EXPECT_EQ(l.header.height(), 0) << "the header takes no room while the note is edited inline";
}

// Both values are 2024-05-01 01:03:07 UTC. The two texts are compared with each other instead of
// with a fixed string, so the result does not hang on the time zone of the machine.
TEST_F(CardLayoutTest, SecondsAndMillisecondsOfOneInstantGiveOneTimeText) {
    ContentBean s = test::cardNote("s", "text", 1714525387);
    ContentBean ms = test::cardNote("m", "text", 1714525387000);
    EXPECT_EQ(layoutOf(s).model.timeText, layoutOf(ms).model.timeText);
    // Two empty texts would also be equal; asking for the weekday shows that a date was really
    // written.
    EXPECT_TRUE(layoutOf(s).model.timeText.contains(QStringLiteral("星期")));
}

// The limit is four characters: at 620 a name of five keeps its first four and gains "...", at 621
// it stays whole, and a name of four is left alone even at 300.
TEST_F(CardLayoutTest, FolderNamesAreCutOnlyOnNarrowHeaders) {
    EXPECT_EQ(folderChipName("五个字名字", 620), "五个字名...");
    EXPECT_EQ(folderChipName("五个字名字", 621), "五个字名字");
    EXPECT_EQ(folderChipName("四个字名", 300), "四个字名");
    ContentBean bin = test::cardNote("b", "text");
    bin.status = 2;
    EXPECT_TRUE(layoutOf(bin).folderName.isEmpty()) << "a note in the recycle bin shows no chip";
    EXPECT_EQ(layoutOf(test::cardNote("m", "text")).folderName, "未分类");
}

TEST(CardRules, LinksOpenOnlyOverHttpAndHttps) {
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/v?id=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false},
        {"vorlen://open", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"example.com", false},
        {"https:///nohost", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableUrl(QString::fromLatin1(c.url)), c.opens) << c.url;
        // The same address is then sent through a note's embedded video, so both ways to the
        // system opener must agree on it.
        ContentBean note = test::cardNote("v", "text");
        Media m;
        m.isIframe = 1;
        m.sourceType = 4;
        m.iframeContent = ResIframeContentModel{};
        m.iframeContent->playUrl = QString::fromLatin1(c.url);
        note.attachment = MediaList{m};
        const SummaryVideoOpen open = summaryVideoOpen(note);
        EXPECT_EQ(open.target == SummaryVideoTarget::systemOpener, c.opens) << c.url;
    }
}

// Coordinates are read as numbers and written back with a decimal, so "116,39" becomes
// "116.0,39.0" and an unreadable part becomes 0.0. A missing second coordinate gives no address.
TEST(CardRules, LocationsMapVersionsAndWindowGrowth) {
    const QUrl base("https://maps.test/marker");
    EXPECT_EQ(locationMapUrl("116.397,39.909", base)->query(), "position=116.397,39.909");
    EXPECT_EQ(locationMapUrl("116,39", base)->query(), "position=116.0,39.0");
    EXPECT_EQ(locationMapUrl("x,39", base)->query(), "position=0.0,39.0");
    EXPECT_FALSE(locationMapUrl("116.397", base).has_value());
    // Versions compare part by part as numbers: 2.0.10 is newer than 2.0.5, though as plain text
    // it would sort before it. An empty or unreadable newest version never announces an update.
    struct V {
        const char* running;
        const char* newest;
        bool shows;
    } versions[] = {{"2.0.5", "2.1.0", true},  {"2.0.5", "2.0.5", false},   {"2.0.5", "1.9.9", false},
                    {"2.0.5", "", false},      {"2.0.5+77", "2.0.6", true}, {"2.0.5", "abc", false},
                    {"2.0.5", "2.0.10", true}, {"2.1", "2.1.1", true}};
    for (const V& v : versions) {
        EXPECT_EQ(checkForUpdate(v.running, v.newest), v.shows) << v.running << " vs " << v.newest;
    }
    // 500 grown by 111 makes 611. 620 is already past that, so the growth is 0 and not a negative
    // number.
    EXPECT_EQ(windowGrowthForPanel(500, 200), 111);
    EXPECT_EQ(windowGrowthForPanel(620, 200), 0);
}

// True from isListReverse means the newest note is at the bottom. The order alone does not decide:
// reverseTimeDesc gives false under mainBtn but true under textBtn.
TEST(CardRules, OnlyTheReverseOrdersOfTheAllFavouriteAndTodoListsDrawTheNewestOnTop) {
    using notes::ElementEvent;
    struct Case {
        ListType order;
        ElementEvent filter;
        bool newestAtBottom;
    } cases[] = {
        {ListType::reverseTimeDesc, ElementEvent::mainBtn, false},
        {ListType::reverseTimeDesc, ElementEvent::needBtn, false},
        {ListType::updateReverseTimeDesc, ElementEvent::todoBtn, false},
        {ListType::reverseTimeDesc, ElementEvent::textBtn, true},
        {ListType::reverseTimeDesc, ElementEvent::tagListBtn, true},
        {ListType::normalTimeDesc, ElementEvent::mainBtn, true},
        {ListType::updateNormalTimeDesc, ElementEvent::todoBtn, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isListReverse(c.order, c.filter), c.newestAtBottom) << int(c.order) << "/" << int(c.filter);
    }
}

// The last three rows carry a usable picture address, so it is the state of the note that hides
// the icon there; the emoji and the missing symbol fail on the symbol itself.
TEST(CardRules, TheThemeIconShowsOnlyForNormalNotesWithAPictureSymbol) {
    struct Case {
        const char* name;
        std::function<void(ContentBean&)> set;
        std::optional<QString> symbol;
        bool shows;
    } cases[] = {
        {"normal", [](ContentBean&) {}, QStringLiteral("https://img.test/t.png"), true},
        {"emoji", [](ContentBean&) {}, QStringLiteral("🌱"), false},
        {"no theme", [](ContentBean&) {}, std::nullopt, false},
        {"recycle bin", [](ContentBean& n) { n.status = 2; }, QStringLiteral("https://img.test/t.png"),
         false},
        {"safety box", [](ContentBean& n) { n.isVault = 1; }, QStringLiteral("https://img.test/t.png"),
         false},
        {"archive", [](ContentBean& n) { n.archiveStatus = NoteArchiveStatus::ARCHIVE; },
         QStringLiteral("https://img.test/t.png"), false},
    };
    for (const Case& c : cases) {
        ContentBean note = test::cardNote("n", "text");
        c.set(note);
        EXPECT_EQ(showsThemeIcon(note, c.symbol), c.shows) << c.name;
    }
}
