// The menu and filter entries the notes page, the cards and the left navigation share, and the
// note context that places new notes and hides the pin inside books.
#include <gtest/gtest.h>

#include "notes/content_utils.h"
#include "notes/utils/note_context_manager.h"
#include "notes/utils/operate_items.h"

using namespace vorlen;
using namespace vorlen::notes;

// Pins down the tables that turn operations and filters into menu entries, and the rule that tells
// the notes page from an open book. The entry tests look up the description of an event and
// compare its label, value, icon and colours, since the value may differ from the event's name.
// The pin entry is followed from the note's order into the card menu. The context test feeds page
// states through callbacks and compares the three answers derived from them.
TEST(OperateItems, ActionsWhoseValuesDifferFromTheirNamesAndTheColouredOnes) {
    const struct {
        NteOperateEvent event;
        const char* label;
        const char* value;
        bool red;
    } cases[] = {
        {NteOperateEvent::cancleFavor, "取消收藏", "cancelCollect", false},
        {NteOperateEvent::downloadOther, "附件另存为", "downOther", false},
        {NteOperateEvent::copyMarkDown, "复制 Markdown", "copyMarkdown", false},
        {NteOperateEvent::recover, "恢复", "resset", false},
        {NteOperateEvent::deleteDb, "彻底删除", "deleteDB", true},
        {NteOperateEvent::batchOperate, "批量操作", "batch", false},
        {NteOperateEvent::deleteNote, "删除", "delete", true},
    };
    for (const auto& c : cases) {
        const OperateItem item = NteOperateEventExtension::description(c.event);
        EXPECT_EQ(item.label, QString::fromUtf8(c.label)) << c.value;
        EXPECT_EQ(item.value, QString::fromLatin1(c.value));
        // The rows not marked red must have no text colour at all, not merely another one.
        EXPECT_EQ(item.textColor.has_value(), c.red) << c.value;
        if (c.red) {
            // The value is alpha, red, green, blue: an opaque FA 55 55. The icon must carry the
            // same colour as the text.
            EXPECT_EQ(item.textColor->rgba(), 0xFFFA5555u);
            EXPECT_EQ(item.iconColor, item.textColor);
        }
    }
    const OperateItem theme = NteOperateEventExtension::description(NteOperateEvent::theme);
    // This entry is drawn from a font glyph, so iconData holds a code point and the asset path in
    // icon stays unset.
    EXPECT_FALSE(theme.icon.has_value());
    EXPECT_EQ(theme.iconData, char32_t(0xE648));
    EXPECT_EQ(NteOperateEventExtension::description(NteOperateEvent::aiBrainStorm).textColor->rgba(),
              0xFF1BBE69u);
    // The objects are compared whole, so unset fields such as the colours must be left out of the
    // JSON and not written as null.
    EXPECT_EQ(NteOperateEventExtension::description(NteOperateEvent::share).toJson(),
              (QJsonObject{{"label", "分享"}, {"value", "share"}, {"icon", "assets/svg/ic_share.svg"}}));
}

// The entry offers the opposite of the present state: order 0 means not pinned and gives "置顶",
// while an order above it, here 3, gives "取消置顶" with another glyph.
TEST(OperateItems, ThePinEntryFollowsThePinOrder) {
    ContentBean note;
    note.isTop = 0;
    const OperateItem pin = NteOperateEventExtension::toNoteOperate(note);
    EXPECT_EQ(pin.label, QStringLiteral("置顶"));
    EXPECT_EQ(pin.value, QStringLiteral("noteTop"));
    EXPECT_EQ(pin.iconData, char32_t(0xE630));
    note.isTop = 3;
    const OperateItem unpin = NteOperateEventExtension::toNoteOperate(note);
    EXPECT_EQ(unpin.label, QStringLiteral("取消置顶"));
    EXPECT_EQ(unpin.iconData, char32_t(0xE62F));
    // The card menu offers that entry.
    const auto menu = ContentUtils::setOperateList(note, ContentUtils::flagsOf(note), MenuContext{});
    // The note is still pinned at this point. Comparing the whole item checks that the menu puts
    // this very entry first, with all its fields.
    EXPECT_EQ(menu.first(), unpin);
}

// Values are not unique and their case matters: "全部" and "搜索" both give "all", but "最近记录" gives
// "ALL". The click point is looked up separately, and two filters may share one, as the two video
// entries do.
TEST(FilterItems, EntriesAndTheUsagePointOfAClick) {
    using P = PointActionType;
    const struct {
        ElementEvent event;
        const char* label;
        const char* value;
        std::optional<P> point;
    } cases[] = {
        {ElementEvent::mainBtn, "最近记录", "ALL", P::clickAllTab},
        {ElementEvent::imageAndViodeBtn, "图片与视频", "image,video", P::clickImageAndVideoTab},
        {ElementEvent::video, "视频", "video", P::clickImageAndVideoTab},
        {ElementEvent::voiceBtn, "语音与录音", "voice", P::clickVoiceTab},
        {ElementEvent::scanBtn, "扫描", "favor", std::nullopt},
        {ElementEvent::folderBtn, "文件夹", "folder", P::clickFolderTab},
        {ElementEvent::linkBtn, "链接", "link", std::nullopt},
        {ElementEvent::longNote, "图文混排", "longNote", std::nullopt},
        {ElementEvent::allBtn, "全部", "all", std::nullopt},
        {ElementEvent::searchBtn, "搜索", "all", std::nullopt},
    };
    for (const auto& c : cases) {
        const OperateItem item = ElementEventExtension::description(c.event);
        EXPECT_EQ(item.label, QString::fromUtf8(c.label)) << c.value;
        EXPECT_EQ(item.value, QString::fromLatin1(c.value));
        // An empty optional means that the click reports no usage point, which is different from
        // reporting a default one.
        EXPECT_EQ(ElementEventExtension::clickPoint(c.event), c.point) << c.value;
    }
}

// An open book page counts only if the main page is on index 1 and discovery shows books. With
// index 0 the book may still be open underneath, but the notes page is what the user sees, so the
// answer is mainPage. Sources that are not registered do not stand in the way of the book.
TEST(NoteContext, ABookPageCountsOnlyWhileDiscoveryShowsBooks) {
    const struct {
        const char* name;
        std::optional<int> mainIndex;
        std::optional<bool> books;
        bool bookOpen;
        NoteContextType expected;
    } cases[] = {
        {"nothing registered but a book page", std::nullopt, std::nullopt, true, NoteContextType::bookDetail},
        {"discovery on books with a book page", 1, true, true, NoteContextType::bookDetail},
        {"discovery on the safety box", 1, false, true, NoteContextType::mainPage},
        {"the notes page shows", 0, true, true, NoteContextType::mainPage},
        {"no book page", 1, true, false, NoteContextType::mainPage},
    };
    for (const auto& c : cases) {
        NoteContextSources sources;
        // A case without a value leaves the callback itself empty, so the manager has to cope with
        // a source it cannot call.
        if (c.mainIndex) {
            // The value is copied into the callback, which therefore does not refer back to the
            // loop's case.
            sources.mainPageIndex = [i = c.mainIndex] { return i; };
        }
        if (c.books) {
            sources.discoveryShowsBooks = [b = c.books] { return b; };
        }
        sources.bookDetailOpen = [open = c.bookOpen] { return open; };
        const NoteContextManager context(sources);
        EXPECT_EQ(context.getCurrentContext(), c.expected) << c.name;
        // The two yes/no answers must agree with the context: called without an argument,
        // isInContext asks about the book page, and shouldApplyMainPageState is its opposite in
        // these cases.
        EXPECT_EQ(context.isInContext(), c.expected == NoteContextType::bookDetail) << c.name;
        EXPECT_EQ(context.shouldApplyMainPageState(), c.expected == NoteContextType::mainPage) << c.name;
    }
}
