/*
 * Drives an editor controller by typing, pasting, deleting and undoing, then checks the document's
 * text, its attributes, the caret and how often a send was asked for. Fixture ties a fake clock, a
 * document and a controller together; typed text goes in through the controller, so its handling
 * of Enter, tags and line ends has run before the document is read back. Held keys live in one
 * shared KeyboardHelper, so they must be set before the line break is typed and released
 * afterwards. Offsets count an embed as one character, shown as U+FFFC in plain text, and include
 * the closing line break.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/keyboard_helper.h"
#include "editor/tag_helper.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

using namespace vorlen::editor;

namespace {

const QJsonObject kTag{{QStringLiteral("type"), QStringLiteral("tag")}};

// Member order matters: the controller holds a pointer to doc, so doc is declared first and
// destroyed after it. The send callback captures this, so a Fixture must stay where it was built.
struct Fixture {
    explicit Fixture(CustomQuillController::Options options = {}, const QString& text = QString()) {
        if (!text.isEmpty()) {
            doc.setContent(Delta().insert(text));
        }
        controller = std::make_unique<CustomQuillController>(
            &doc, [this] { ++sends; }, TextSelection{}, std::move(options));
    }
    // The whole string goes in as one replaceText at the caret, so a single character looks like a
    // key press and a longer string like a paste. The caret is then placed behind it, which lets
    // calls follow one another.
    void type(const QString& text) {
        const int at = controller->selection().extentOffset;
        controller->replaceText(at, 0, text, TextSelection::collapsed(at + int(text.size())));
    }
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc;
    std::unique_ptr<CustomQuillController> controller;
    int sends = 0;
};

// An index without the attribute yields an undefined value, which differs from "tag", so untagged
// text gives false.
bool tagged(const RichDocument& doc, int i) {
    return doc.attributesAt(i).value(QStringLiteral("type")) == QStringLiteral("tag");
}

}  // namespace

TEST(CustomQuillEnter, DecisionTable) {
    struct Case {
        KeyboardSetType key;
        QList<KeyboardHelper::Key> held;
        bool tagShown;
        bool longNoteOpen;
        bool sends;
    };
    using K = KeyboardHelper;
    // A shown tag popup turns a plain Enter round: with the Enter setting it stops the send, with
    // EnterAndShift it causes one. The last three rows expect a line break for the keypad key, for
    // a break that comes with no key held, and for an open long note dialog.
    const QList<Case> cases = {
        {KeyboardSetType::Enter, {K::Enter}, false, false, true},
        {KeyboardSetType::Enter, {K::Enter, K::ShiftLeft}, false, false, false},
        {KeyboardSetType::Enter, {K::Enter, K::ControlRight}, true, false, false},
        {KeyboardSetType::Enter, {K::Enter, K::MetaLeft}, false, false, false},
        {KeyboardSetType::Enter, {K::Enter}, true, false, false},
        {KeyboardSetType::EnterAndShift, {K::Enter}, false, false, false},
        {KeyboardSetType::EnterAndShift, {K::Enter, K::ShiftRight}, false, false, true},
        {KeyboardSetType::EnterAndShift, {K::Enter, K::ControlLeft}, true, false, true},
        {KeyboardSetType::EnterAndShift, {K::Enter}, true, false, true},
        {KeyboardSetType::Enter, {K::KeypadEnter}, false, false, false},
        {KeyboardSetType::EnterAndShift, {}, true, false, false},
        {KeyboardSetType::Enter, {K::Enter}, false, true, false},
    };
    for (const auto& c : cases) {
        // The helper is shared by the whole process, so without this the keys of the row before
        // would still count as held.
        KeyboardHelper::instance().releaseAll();
        for (auto k : c.held) {
            KeyboardHelper::instance().press(k);
        }
        CustomQuillController::Options o;
        o.sendKey = [&] { return c.key; };
        o.ontagShow = [&]() -> std::optional<bool> { return c.tagShown; };
        o.longNoteDialogOpen = [&] { return c.longNoteOpen; };
        Fixture f(std::move(o));
        f.type(QStringLiteral("\n"));
        EXPECT_EQ(f.sends, c.sends ? 1 : 0) << int(c.key) << " " << c.held.size() << " " << c.tagShown;
        // An empty document already reads as one line break. A send must swallow the typed one,
        // leaving "\n"; otherwise the typed break adds to it and gives "\n\n".
        EXPECT_EQ(f.doc.plainText(), c.sends ? QStringLiteral("\n") : QStringLiteral("\n\n"));
    }
    // An owner that never proxies Enter always gets a line break.
    KeyboardHelper::instance().releaseAll();
    KeyboardHelper::instance().press(KeyboardHelper::Enter);
    CustomQuillController::Options o;
    o.needProxyEnter = []() -> std::optional<bool> { return false; };
    Fixture f(std::move(o));
    f.type(QStringLiteral("\n"));
    EXPECT_EQ(f.sends, 0);
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("\n\n"));
    // Leaves no key held for the tests that run after this one.
    KeyboardHelper::instance().releaseAll();
}

TEST(CustomQuillInput, FullWidthNumberSignTypedBecomesHashButPastedKeeps) {
    Fixture f;
    f.type(QStringLiteral("\uFF03"));
    f.type(QStringLiteral("a"));
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("#a\n"));
    EXPECT_TRUE(tagged(f.doc, 0));
    Fixture g;
    // Four characters arrive in one change here, so the full-width sign is kept and starts no tag,
    // unlike the single character typed above.
    g.type(QStringLiteral("\uFF03abc"));
    EXPECT_EQ(g.doc.plainText(), QStringLiteral("\uFF03abc\n"));
    EXPECT_FALSE(tagged(g.doc, 0));
}

TEST(CustomQuillInput, TagRunsEndAtIdeographicSpaceAndLineEnd) {
    Fixture f;
    f.type(QStringLiteral("#ab\u3000c #\n#x#y"));
    const QString& t = f.doc.plainText();
    for (int i = 0; i < t.size(); ++i) {
        // Indexes 0 to 2 are "#ab", ended by the ideographic space at 3. The "#" at 6 stands alone
        // before the line break and stays untagged. "#x#y" at 8 to 11 is one run, as a second "#"
        // does not end it.
        const bool inRun = (i >= 0 && i < 3) || (i >= 8 && i < 12);
        EXPECT_EQ(tagged(f.doc, i), inRun) << i;
    }
}

TEST(CustomQuillInput, StaleTagOnOtherLineStaysUntilUndo) {
    Fixture f;
    f.type(QStringLiteral("plain\nsecond"));
    // The mark is set with history recording switched off, so the undo below has no recorded step
    // of its own for it; the mark must vanish through what the controller does on undo.
    f.doc.history().ignoreChanges = true;
    f.doc.format(0, 5, QStringLiteral("type"), QStringLiteral("tag"));  // a stale mark on line 1
    f.doc.history().ignoreChanges = false;
    f.clock.clock.advance(1000);
    f.type(QStringLiteral(" #t"));
    EXPECT_TRUE(tagged(f.doc, 0));  // untouched line keeps its stale mark
    int closes = 0;
    // Connected just before the undo, so close requests raised by the earlier typing are not
    // counted.
    QObject::connect(f.controller.get(), &CustomQuillController::popupsCloseRequested, [&] { ++closes; });
    f.controller->undo();
    EXPECT_FALSE(tagged(f.doc, 0));
    EXPECT_EQ(closes, 1);
}

TEST(CustomQuillSanitize, LineEndsAndTextAfterFinalBreak) {
    Fixture f;
    f.type(QStringLiteral("a\r\nb\rc"));
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("a\nb\nc\n"));
    Fixture g({}, QStringLiteral("x\n"));
    // "x\n" has length 2, so offset 2 lies behind the final break. The text still lands as a line
    // of its own, with a closing break after it.
    g.controller->replaceText(2, 0, QStringLiteral("tail"), std::nullopt);
    EXPECT_EQ(g.doc.plainText(), QStringLiteral("x\ntail\n"));
}

TEST(CustomQuillSanitize, ObjectTokenOverImageKeepsImage) {
    Fixture f;
    const QJsonObject image =
        Embeds::media(embed_kind::kImage, {{QStringLiteral("file_id"), QStringLiteral("f1")}});
    f.doc.setContent(Delta().insert(QStringLiteral("ab")).insertEmbed(image).insert(QStringLiteral("cd\n")));
    // The range 1 to 3 covers "b" and the image at index 2. The token stands for that image, so
    // both stay, the "x" goes in behind the image at 3, and the caret ends at 4 in place of the 0
    // passed in.
    f.controller->replaceText(1, 2, QStringLiteral("[object Object]x"), TextSelection::collapsed(0));
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("ab\uFFFCxcd\n"));
    EXPECT_EQ(f.controller->selection(), TextSelection::collapsed(4));
    // Nothing but object tokens is left of this text, so the document does not change and the
    // caret moves just behind the image, to 3.
    f.controller->replaceText(1, 2, QStringLiteral("[OBJ]\uFFFC"), TextSelection::collapsed(0));
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("ab\uFFFCxcd\n"));
    EXPECT_EQ(f.controller->selection(), TextSelection::collapsed(3));
}

TEST(CustomQuillHeader, DeletingBreakAfterH1RemovesHeaderButNotAfterH2) {
    for (int level : {1, 2}) {
        Fixture f;
        f.doc.setContent(Delta()
                             .insert(QStringLiteral("Title"))
                             .insert(QStringLiteral("\n"), {{QStringLiteral("header"), level}})
                             .insert(QStringLiteral("body\n")));
        f.controller->replaceText(5, 1, QString(), TextSelection::collapsed(5));
        EXPECT_EQ(f.doc.plainText(), QStringLiteral("Titlebody\n"));
        // The joined line "Titlebody" has nine characters, so its break is at 9. That break
        // belonged to "body" and had no header, so a level 2 found there was carried over from the
        // deleted one.
        const QJsonObject attrs = f.doc.attributesAt(9);
        if (level == 1) {
            EXPECT_FALSE(attrs.contains(QStringLiteral("header")));
        } else {
            EXPECT_EQ(attrs.value(QStringLiteral("header")).toInt(), 2);
        }
    }
}

TEST(CustomQuillTags, InsertTagAfterTypedMark) {
    Fixture f;
    f.type(QStringLiteral("#a"));
    // Replaces the two typed characters with "#abc" and a blank. The blank at index 4 must stay
    // untagged, so that text typed at the caret, 5, starts outside the tag.
    TagHelper::insertTag(*f.controller, QStringLiteral("abc"), 0, 2);
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("#abc \n"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tagged(f.doc, i), i < 4) << i;
    }
    EXPECT_EQ(f.controller->selection(), TextSelection::collapsed(5));
}

TEST(CustomQuillTags, MentionReplacesMarkFollowedByTwoBlanks) {
    Fixture f;
    f.type(QStringLiteral("x @no"));
    // The mark "@no" starts at 2 and becomes one embed there, followed by blanks at 3 and 4, which
    // puts the caret at 5. The name is stored as given, its ">>" included.
    TagHelper::insertMention(*f.controller, QStringLiteral("u1"), 2, QStringLiteral("@no"),
                             QStringLiteral("标题>>"));
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("x \uFFFC  \n"));
    EXPECT_EQ(f.controller->selection(), TextSelection::collapsed(5));
    EXPECT_EQ(f.doc.delta().ops()[1].embed, Embeds::mention(QStringLiteral("u1"), QStringLiteral("标题>>")));
}

TEST(LengthCap, AllowsUpToLimitAndCountsEmbedsAsOne) {
    // 5989 letters and the break make 5990, so eleven more would be 6001: the edit is refused as a
    // whole, the length stays and one message is given.
    Fixture f({}, QString(5989, QLatin1Char('a')) + QStringLiteral("\n"));
    QStringList refusals;
    installLengthCap(
        f.controller.get(), [] { return 6000; }, [&](const QString& m) { refusals.append(m); });
    EXPECT_FALSE(f.controller->replaceText(0, 0, QString(11, QLatin1Char('b')), std::nullopt));
    EXPECT_EQ(f.doc.length(), 5990);
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_EQ(refusals[0], QStringLiteral("您的文本内容已超过6000字的上限，请选择截断上传！"));
    // The cap looks at the length after the edit: 5990 - 20 + 15 = 5985, and 15 more reach exactly
    // 6000, which is still allowed.
    EXPECT_TRUE(f.controller->replaceText(0, 20, QString(15, QLatin1Char('c')), std::nullopt));
    EXPECT_TRUE(f.controller->replaceText(0, 0, QString(15, QLatin1Char('d')), std::nullopt));
    EXPECT_EQ(f.doc.length(), 6000);
    EXPECT_FALSE(f.controller->replaceText(0, 0, Embeds::divider(), std::nullopt));
    // At the limit a divider alone is one too many, but taking out three characters for two
    // letters and a divider keeps the length at 6000.
    EXPECT_TRUE(f.controller->replaceText(
        0, 3, Delta().insert(QStringLiteral("ab")).insertEmbed(Embeds::divider()), std::nullopt));
}
