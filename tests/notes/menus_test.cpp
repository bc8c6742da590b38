// The two menus of a note card and the capability checks behind them.
#include <gtest/gtest.h>

#include "notes/content_utils.h"

using namespace vorlen;
using notes::ContentUtils;
using notes::MenuContext;

namespace {

// The default text makes a note with something to copy or edit. Tests about missing text pass an
// empty or blank one.
ContentBean note(const QString& type, const QString& text = QStringLiteral("hello\n")) {
    ContentBean n;
    n.unique_id = QStringLiteral("n");
    n.type = type;
    n.content = ContentList{ContentItem{text, Attributes{}}};
    return n;
}

QStringList keys(const QList<OperateItem>& items) {
    QStringList out;
    for (const auto& i : items) {
        // Dividers are kept as "-" so that the result has the same positions as the menu.
        out.append(i.isDivider ? QStringLiteral("-") : i.value);
    }
    return out;
}

QStringList groupKeys(const QList<OperateGroup>& groups) {
    QStringList out;
    for (const auto& g : groups) {
        out.append(keys(g.items));
    }
    return out;
}

}  // namespace

TEST(NoteMenus, VaultNoteGroupedMenuIsOnlyMoveOut) {
    // The safety box overrides the other items: a text note that would otherwise have a full menu
    // keeps one group with one entry.
    ContentBean n = note("text");
    n.isVault = 1;
    const auto groups = ContentUtils::setOperateGroups(n, ContentUtils::flagsOf(n), {});
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].items.size(), 1);
    EXPECT_EQ(groups[0].items[0].label, "移出保险柜");
}

TEST(NoteMenus, ItemsLeftOutByContext) {
    struct Case {
        const char* name;
        std::function<void(ContentBean&, MenuContext&)> set;
        QString absent;
    };
    const QList<Case> cases = {
        {"append record has no pin", [](auto& n, auto&) { n.parentId = QStringLiteral("p"); }, "noteTop"},
        {"book has no pin", [](auto&, auto& c) { c.inBook = true; }, "noteTop"},
        {"book has no batch", [](auto&, auto& c) { c.inBook = true; }, "batch"},
        {"not uploaded has no encrypt",
         [](auto& n, auto&) { n.isUploadSuccess = UploadStatusType::uploadFail; }, "encrypt"},
        {"not uploaded has no decrypt",
         [](auto& n, auto&) {
             // The note is marked as encrypted so that decrypt is the entry in question. Being not
             // uploaded then has to remove it.
             n.encipherStatus = 1;
             n.isUploadSuccess = UploadStatusType::notUpload;
         },
         "decrypt"},
        {"folder 0 has no move out", [](auto& n, auto&) { n.folderId = 0; }, "moveOutFolder"},
    };
    for (const Case& c : cases) {
        ContentBean n = note("text");
        MenuContext context;
        c.set(n, context);
        // The flags are taken from the note after the case has changed it, or they would describe
        // the plain text note. Both menus are then checked, as each builds its own items.
        const auto flags = ContentUtils::flagsOf(n);
        EXPECT_FALSE(groupKeys(ContentUtils::setOperateGroups(n, flags, context)).contains(c.absent))
            << c.name;
        EXPECT_FALSE(keys(ContentUtils::setOperateList(n, flags, context)).contains(c.absent)) << c.name;
    }
}

TEST(NoteMenus, DividersNeverFirstOrLast) {
    QList<ContentBean> notes;
    ContentBean record = note("text");
    record.parentId = QStringLiteral("p");
    // Different notes leave out different items, and an item missing at either end is what could
    // expose a divider there. Six notes, each inside and outside a book, give twelve menus.
    notes << note("text") << record << note("longNote") << note("file", "") << note("voice", "");
    ContentBean vault = note("text");
    vault.isVault = 1;
    notes << vault;
    for (const auto& n : notes) {
        for (bool inBook : {false, true}) {
            const auto list =
                ContentUtils::setOperateList(n, ContentUtils::flagsOf(n), MenuContext{.inBook = inBook});
            // This has to stop the test on an empty menu, since first() and last() need at least
            // one element.
            ASSERT_FALSE(list.isEmpty());
            EXPECT_FALSE(list.first().isDivider) << n.type->toStdString();
            EXPECT_FALSE(list.last().isDivider) << n.type->toStdString();
        }
    }
}

TEST(NoteMenus, CapabilityChecks) {
    EXPECT_TRUE(ContentUtils::getIsCopy(note("file")));
    EXPECT_FALSE(ContentUtils::getIsRelated(note("file"))) << "a file note is never quoted";
    // Blank text counts as no text: a voice note with two spaces cannot be edited and is treated
    // as a failed transcription. A text note without text is not, because it has no recording
    // behind it.
    EXPECT_FALSE(ContentUtils::getIsEdit(note("voice", "  ")));
    EXPECT_TRUE(ContentUtils::isTransTextFail(note("voice", "  ")));
    EXPECT_FALSE(ContentUtils::isTransTextFail(note("text", "")));
    ContentBean parsing = note("text");
    // While this status is 1 the note cannot be edited and its grouped menu is empty.
    parsing.share_parse_task_status = 1;
    EXPECT_FALSE(ContentUtils::getIsEdit(parsing));
    EXPECT_TRUE(ContentUtils::setOperateGroups(parsing, ContentUtils::flagsOf(parsing), {}).isEmpty());
    // In the quote dialog the grouped menu is empty for an ordinary text note too.
    EXPECT_TRUE(ContentUtils::setOperateGroups(note("text"), {}, MenuContext{.quoteDialog = true}).isEmpty());
}

TEST(NoteMenus, VoiceToTextIsOfferedOnlyForARecordingWithoutText) {
    struct Case {
        const char* name;
        ContentBean note;
        bool offered;
    };
    // A default Media is enough to count as a recording. The text "\n" is what an empty note
    // holds, so it must not pass for a transcription.
    const auto voice = [](const QString& text, bool attached) {
        ContentBean n = note("voice", text);
        if (attached) {
            n.attachment = MediaList{Media{}};
        }
        return n;
    };
    // A running conversion hides the entry so that it is not started twice, while a failed one
    // offers it again.
    ContentBean converting = voice("\n", true);
    converting.isTranslationText = TransTexting::transTexting;
    ContentBean failed = voice("\n", true);
    failed.isTranslationText = TransTexting::transTextFail;
    ContentBean vault = voice("\n", true);
    vault.isVault = 1;
    ContentBean audio = voice("", true);
    audio.type = QStringLiteral("audio");
    const QList<Case> cases = {
        {"no text yet", voice("\n", true), true},
        {"a recording", audio, true},
        {"failed before", failed, true},
        {"transcribed", voice("会议内容\n", true), false},
        {"no recording", voice("\n", false), false},
        {"converting", converting, false},
        {"safety box", vault, false},
    };
    for (const Case& c : cases) {
        const auto flags = ContentUtils::flagsOf(c.note);
        // Both menus have to give the same answer for each note.
        EXPECT_EQ(keys(ContentUtils::setOperateList(c.note, flags, {})).contains("tranText"), c.offered)
            << c.name;
        EXPECT_EQ(groupKeys(ContentUtils::setOperateGroups(c.note, flags, {})).contains("tranText"),
                  c.offered)
            << c.name;
    }
}
