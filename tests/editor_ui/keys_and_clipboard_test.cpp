// Enter, Ctrl+Enter, copy/paste and the length cap, driven by key and clipboard events on the view.
#include "editor/clipboard_monitor.h"
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/monitor_clipboard_source.h"
#include "editor/nabrix.h"
#include "editor/rich_document.h"
#include "editor/search_replace.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/toast_util.h"
#include "platform/plugin_host.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeData>
#include <QTest>

using namespace vorlen::editor;

namespace {

// An editor whose owner counts its sends; the send key and the tag pop-up are the owner's answers.
struct KeyedEditor {
    // Types ab through real key events, so a test starts with the text "ab\n" and the caret before
    // the newline. The owner's answers are fixed at construction.
    explicit KeyedEditor(KeyboardSetType key, bool tagShown = false) {
        CustomQuillController::Options options;
        options.sendKey = [key] { return key; };
        options.ontagShow = [tagShown] { return std::optional<bool>(tagShown); };
        // The callback holds this, so the object has to stay where it was built.
        controller = std::make_unique<CustomQuillController>(
            &doc, [this] { ++sends; }, TextSelection{}, options);
        edit = std::make_unique<MyQuillEditor>(controller.get());
        edit->resize(400, 200);
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    }
    RichDocument doc;
    int sends = 0;
    std::unique_ptr<CustomQuillController> controller;
    std::unique_ptr<MyQuillEditor> edit;
};

// One key press and its expected outcome. When sends is true the text must stay as it was; when
// false a line break must go in instead.
struct EnterCase {
    const char* name;
    KeyboardSetType sendKey;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool tagShown;
    bool sends;
};

// With Enter as the send key, a bare Return sends unless the tag pop-up is shown, and a modifier
// makes it a line break. With EnterAndShift, Shift, Ctrl or Meta sends, while a bare Return breaks
// the line unless the pop-up is shown. The keypad's Enter breaks the line under both settings.
const EnterCase kEnterCases[] = {
    {"enter_alone_sends", KeyboardSetType::Enter, Qt::Key_Return, Qt::NoModifier, false, true},
    {"enter_shift_breaks", KeyboardSetType::Enter, Qt::Key_Return, Qt::ShiftModifier, false, false},
    {"enter_ctrl_breaks", KeyboardSetType::Enter, Qt::Key_Return, Qt::ControlModifier, false, false},
    {"enter_meta_breaks", KeyboardSetType::Enter, Qt::Key_Return, Qt::MetaModifier, false, false},
    {"enter_shift_with_tags_breaks", KeyboardSetType::Enter, Qt::Key_Return, Qt::ShiftModifier, true, false},
    {"enter_alone_with_tags_breaks", KeyboardSetType::Enter, Qt::Key_Return, Qt::NoModifier, true, false},
    {"shift_key_enter_breaks", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::NoModifier, false, false},
    {"shift_key_shift_sends", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::ShiftModifier, false, true},
    {"shift_key_ctrl_sends", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::ControlModifier, false,
     true},
    {"shift_key_meta_sends", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::MetaModifier, false, true},
    {"shift_key_ctrl_with_tags_sends", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::ControlModifier,
     true, true},
    {"shift_key_alone_with_tags_sends", KeyboardSetType::EnterAndShift, Qt::Key_Return, Qt::NoModifier, true,
     true},
    {"keypad_enter_breaks", KeyboardSetType::Enter, Qt::Key_Enter, Qt::KeypadModifier, false, false},
    {"keypad_enter_shift_key_breaks", KeyboardSetType::EnterAndShift, Qt::Key_Enter,
     Qt::KeypadModifier | Qt::ShiftModifier, false, false},
};

class EnterTable : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterTable, RealKeyEventsSendOrBreakTheLine) {
    const EnterCase& c = GetParam();
    KeyedEditor e(c.sendKey, c.tagShown);
    QTest::keyClick(e.edit.get(), c.key, c.modifiers);
    EXPECT_EQ(e.sends, c.sends ? 1 : 0);
    // Both outcomes are checked together, so a key that sends and also leaves a line break behind
    // fails here.
    EXPECT_EQ(e.doc.plainText(), c.sends ? QStringLiteral("ab\n") : QStringLiteral("ab\n\n"));
    // Nothing stays held after the keys went up: Enter alone now acts as its own row says.
    const bool enterAloneSends = (c.sendKey == KeyboardSetType::Enter) != c.tagShown;
    QTest::keyClick(e.edit.get(), Qt::Key_Return);
    EXPECT_EQ(e.sends, (c.sends ? 1 : 0) + (enterAloneSends ? 1 : 0));
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, EnterTable, ::testing::ValuesIn(kEnterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnterKeys, PastedLineBreakAndInputMethodNeverSend) {
    KeyedEditor e(KeyboardSetType::Enter);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\n"));
    // A newline committed by an input method arrives without a Return key press, so it has to be
    // text even though Enter is the send key.
    QApplication::sendEvent(e.edit.get(), &commit);
    QGuiApplication::clipboard()->setText(QStringLiteral("\n"));
    QTest::keyClick(e.edit.get(), Qt::Key_V, Qt::ControlModifier);
    // One newline came from the input method, one from the paste, and the last is the document's
    // own. The paste may finish later, hence the wait.
    EXPECT_TRUE(
        vorlen::test::waitUntil([&] { return e.doc.plainText() == QStringLiteral("ab\n\n\n"); }, 15000));
    EXPECT_EQ(e.sends, 0);
}

TEST(EnterKeys, AModifierReleasedInAnotherWindowDoesNotStayHeld) {
    KeyedEditor e(KeyboardSetType::Enter);
    // Without real activation the switch between windows below would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(e.edit.get()));
    // Shift goes down here; the window then loses focus and the release happens elsewhere.
    QTest::keyPress(e.edit.get(), Qt::Key_Shift);
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    e.edit->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(e.edit.get()));
    // A Shift that still counted as held would turn this Return into a line break and leave the
    // send count at zero.
    QTest::keyClick(e.edit.get(), Qt::Key_Return);
    EXPECT_EQ(e.sends, 1);
    EXPECT_EQ(e.doc.plainText(), QStringLiteral("ab\n"));
}

// One embed of every kind, between "ab" and "cd".
struct EmbedCase {
    const char* name;
    QJsonObject embed;
};

// The last entry is a kind the catalogue does not name, so copying has to carry embeds it knows
// nothing about.
std::vector<EmbedCase> embedCases() {
    const QJsonObject media{{"file_id", "f1"}, {"path", "a/b.png"}, {"action", 1}};
    const TableData table{{"A", "B"}, {{"1", "2"}}, {}};
    return {
        {"divider", Embeds::divider()},
        {"image", Embeds::media(embed_kind::kImage, media)},
        {"video", Embeds::media(embed_kind::kVideo, media)},
        {"file", Embeds::media(embed_kind::kFile, media)},
        {"audio", Embeds::media(embed_kind::kAudio, media)},
        {"tag", QJsonObject{{embed_kind::kTag, QJsonObject{{"name", "#标签"}}}}},
        {"mention", Embeds::mention(QStringLiteral("n1"), QStringLiteral("标题"))},
        {"table", Embeds::table(table)},
        {"latex", Embeds::latexMath(QStringLiteral("x^2"))},
        {"math_formula", QJsonObject{{embed_kind::kMathFormula, "a+b"}}},
        {"unknown_kind", QJsonObject{{"other-kind", "data"}}},
    };
}

class CopyPasteEmbeds : public ::testing::TestWithParam<EmbedCase> {};

TEST_P(CopyPasteEmbeds, CtrlCThenCtrlVInsideAnEditorKeepsTheEmbed) {
    const QJsonObject embed = GetParam().embed;
    RichDocument doc(Delta().insert(QStringLiteral("ab")).insertEmbed(embed).insert(QStringLiteral("cd\n")));
    CustomQuillController controller(&doc, nullptr);
    MyQuillEditor edit(&controller);
    edit.resize(500, 300);
    edit.show();
    edit.setFocus();
    // Five positions: two letters, the embed as one, two letters. The final newline stays out of
    // the selection.
    controller.updateSelection(TextSelection{0, 5});
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    // The text on the clipboard leaves the embed out, so the paste below cannot restore it from
    // that text alone.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abcd"));
    controller.updateSelection(TextSelection::collapsed(5));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    // The copy lands right after cd, and neighbouring plain text merges into a single insert,
    // hence cdab.
    const Delta expected = Delta()
                               .insert(QStringLiteral("ab"))
                               .insertEmbed(embed)
                               .insert(QStringLiteral("cdab"))
                               .insertEmbed(embed)
                               .insert(QStringLiteral("cd\n"));
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return doc.delta() == expected; }, 15000))
        << doc.plainText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CopyPasteEmbeds, ::testing::ValuesIn(embedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopyPaste, TextCopiedElsewhereAfterAnInternalCopyPastesAsText) {
    RichDocument doc(Delta().insert(QStringLiteral("ab")).insertEmbed(Embeds::divider()).insert("cd\n"));
    CustomQuillController controller(&doc, nullptr);
    MyQuillEditor edit(&controller);
    edit.show();
    controller.updateSelection(TextSelection{0, 5});
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    // Replaces the clipboard from outside the editor. The paste must notice that its own earlier
    // copy is no longer current, or the divider would come back in place of xy.
    QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
    controller.updateSelection(TextSelection::collapsed(5));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    // The divider shows as U+FFFC in the document's plain text.
    EXPECT_TRUE(
        vorlen::test::waitUntil([&] { return doc.plainText() == QStringLiteral("ab\uFFFCcdxy\n"); }, 15000));
}

// The length cap for every route a person can insert by: a cap of 30 characters.
class CappedEditor : public ::testing::Test {
protected:
    // Leaves five letters plus the closing newline, a length of 6 out of the 30 allowed.
    void SetUp() override {
        edit.resize(500, 300);
        edit.show();
        edit.setFocus();
        QTest::keyClicks(&edit, QStringLiteral("start"));
    }
    [[nodiscard]] bool refused() const { return test::hasToast(toasts, kRefusal); }
    void paste(const QString& text, const QString& html = {}) {
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto* mime = new QMimeData;
        mime->setText(text);
        // Without HTML the format is left off entirely, so the editor sees a plain-text clipboard
        // and not one with empty HTML.
        if (!html.isEmpty()) {
            mime->setHtml(html);
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    }

    const QString kRefusal = QStringLiteral("您的文本内容已超过30字的上限，请选择截断上传！");
    vorlen::test::RecordingToastNotifier toasts;
    RichDocument doc;
    CustomQuillController controller{&doc, nullptr};
    // The view's cap with a limit of 30, installed before the view so that it keeps it.
    bool capped = (installLengthCap(
                       &controller, [] { return 30; },
                       [](const QString& message) { vorlen::ToastUtil::showToast(message); }),
                   true);
    // Members are built in the order they are declared, so the comma expression above runs after
    // the controller exists and before this view does. Reordering these members would break that.
    MyQuillEditor edit{&controller};
};

struct PasteCase {
    const char* name;
    QString text;
    QString html;
};

// Each row is too long in a different form. In the html row the plain text is a single x, which
// would fit, so a refusal there can come from the HTML alone. The plain row's 40 letters exceed
// the cap even without the text already typed.
const PasteCase kLongPastes[] = {
    {"markdown",
     QStringLiteral("# 标题一二三\n\n- 第一项内容很长\n- 第二项内容很长\n- 第三项内容很长\n"),
     {}},
    {"html", QStringLiteral("x"),
     QStringLiteral("<h1>标题一二三四五</h1><p>第一段内容很长很长</p><p>第二段内容很长很长很长</p>")},
    {"tagged", QStringLiteral("一段很长的文字 #标签一 然后还有更多文字 #标签二 结尾的文字"), {}},
    {"plain", QString(40, QLatin1Char('p')), {}},
    {"formula", QStringLiteral("公式 $x^2+y^2=z^2$ 和更多更多更多更多更多更多的文字"), {}},
};

// Joins the capped fixture with the parameter interface, so each row gets a fresh editor and an
// empty toast list.
class LongPastes : public CappedEditor, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(LongPastes, APastePastTheCapIsRefusedWholeWithTheMessage) {
    // Taken after SetUp typed its text, so equality later means that no part of the paste stayed
    // behind.
    const Delta before = doc.delta();
    paste(GetParam().text, GetParam().html);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return refused(); }, 15000));
    // The paste has run to its end (a smart paste clears its flag last).
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return !controller.isSmartPasting(); }, 15000));
    EXPECT_EQ(doc.delta(), before);
    // The caret is still behind the five typed letters, so a refused paste leaves the selection
    // alone too.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5));
}

INSTANTIATE_TEST_SUITE_P(Routes, LongPastes, ::testing::ValuesIn(kLongPastes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CappedEditor, ShortSmartPastesStillGoIn) {
    // Heading and list markup take the same kind of route as the long markdown row, which shows
    // that the cap refuses by length and not by format.
    paste(QStringLiteral("# 题\n\n- 一\n"));
    EXPECT_TRUE(
        vorlen::test::waitUntil([&] { return doc.plainText().contains(QStringLiteral("题")); }, 15000));
    EXPECT_FALSE(refused());
    EXPECT_LE(doc.length(), 30);
}

TEST_F(CappedEditor, ReplaceAllPastTheCapReplacesNothing) {
    // Brings the length to 14: five letters, four pairs of space and x, and the final newline.
    QTest::keyClicks(&edit, QStringLiteral(" x x x x"));
    SearchReplaceState search(&controller);
    search.setFindText(QStringLiteral("x"));
    search.replaceAll(QStringLiteral("long"));  // 14 + 4 × 3 = 26 fits
    EXPECT_EQ(doc.plainText(), QStringLiteral("start long long long long\n"));
    search.setFindText(QStringLiteral("long"));
    // Two of the four replacements would still fit, at 26 + 2 + 2 = 30, so the unchanged text
    // shows that the whole operation is judged at once.
    search.replaceAll(QStringLiteral("longer"));  // 26 + 4 × 2 = 34 does not
    EXPECT_EQ(doc.plainText(), QStringLiteral("start long long long long\n"));
    EXPECT_TRUE(refused());
}

// An owner with its own paste hook, so that longer pastes go through the HTML check and the
// smart paste, reading the clipboard through the real plug-in.
class SmartPasteOwner : public ::testing::Test {
protected:
    void SetUp() override {
        const QFileInfo plugin(QStringLiteral(NABRIX_PLUGIN_PATH));
        // A fatal failure here makes the framework skip the test body, so no test runs without the
        // plug-in.
        ASSERT_TRUE(host.load(plugin.fileName(), "NabrixPluginCApiRegisterWithRegistrar").ok());
        CustomQuillController::Options options;
        // The controller does not exist yet at this point. The callback reads the member when a
        // paste happens, by which time it has been assigned.
        options.onPastePlainText = [this](const QString& text) { controller->smartPaste(text); };
        options.clipboardSource = &source;
        controller = std::make_unique<CustomQuillController>(&doc, nullptr, TextSelection{}, options);
        // Has to precede the view's construction, as in CappedEditor.
        installLengthCap(
            controller.get(), [] { return 30; },
            [](const QString& message) { vorlen::ToastUtil::showToast(message); });
        edit = std::make_unique<MyQuillEditor>(controller.get());
        edit->show();
        edit->setFocus();
        QTest::keyClicks(edit.get(), QStringLiteral("start"));
    }
    void paste(const QString& text, const QString& html = {}) {
        auto* mime = new QMimeData;
        mime->setText(text);
        if (!html.isEmpty()) {
            mime->setHtml(html);
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(edit.get(), Qt::Key_V, Qt::ControlModifier);
    }
    [[nodiscard]] bool refused() const {
        return test::hasToast(toasts, QStringLiteral("您的文本内容已超过30字的上限，请选择截断上传！"));
    }

    // The order is a chain: the monitor uses this host's messenger, the source points to the
    // monitor, and the controller is given the source. Destruction runs backwards, so nothing
    // outlives what it points to.
    vorlen::platform::PluginHost host{QFileInfo(QStringLiteral(NABRIX_PLUGIN_PATH)).absolutePath()};
    ClipboardMonitor monitor{std::make_shared<const Nabrix>(host.messenger())};
    MonitorClipboardSource source{&monitor};
    vorlen::test::RecordingToastNotifier toasts;
    RichDocument doc;
    std::unique_ptr<CustomQuillController> controller;
    std::unique_ptr<MyQuillEditor> edit;
};

TEST_F(SmartPasteOwner, LongHtmlMarkdownAndTaggedSmartPastesAreRefusedWhole) {
    // Good for every round, because a refused paste leaves the document as it was.
    const Delta before = doc.delta();
    const struct {
        QString text;
        QString html;
    } cases[] = {
        {QStringLiteral("标题 第一段内容很长 第二段内容很长很长"),
         QStringLiteral("<h1>标题一二三四五</h1><p>第一段内容很长很长</p><p>第二段内容很长很长很长</p>")},
        {QStringLiteral("# 标题一二三\n\n- 第一项内容很长\n- 第二项内容很长\n- 第三项内容很长\n"), {}},
    };
    for (const auto& c : cases) {
        // Drops the previous round's refusal, which would otherwise end the wait below at once.
        toasts.calls.clear();
        paste(c.text, c.html);
        EXPECT_TRUE(vorlen::test::waitUntil([&] { return refused(); }, 15000)) << c.text.toStdString();
        EXPECT_TRUE(vorlen::test::waitUntil([&] { return !controller->isSmartPasting(); }, 15000));
        EXPECT_EQ(doc.delta(), before);
    }
    // The owner's smart paste of tagged text from the clipboard.
    toasts.calls.clear();
    QGuiApplication::clipboard()->setText(
        QStringLiteral("一段很长的文字 #标签一 然后还有更多文字 #标签二 结尾"));
    // Runs the task to its end, so the refusal can be checked without waiting.
    vorlen::test::runTask(controller->smartPaste());
    EXPECT_TRUE(refused());
    EXPECT_EQ(doc.delta(), before);
    // A short tagged paste still goes in, tagged.
    QGuiApplication::clipboard()->setText(QStringLiteral(" #标签"));
    vorlen::test::runTask(controller->smartPaste());
    EXPECT_EQ(doc.plainText(), QStringLiteral("start #标签\n"));
}

// A web page's 100,000 nested <div> (and as many bold-styled tags it never closes) copied and
// pasted with Ctrl+V: the words go in as plain text at once, nothing crashes.
TEST_F(SmartPasteOwner, DeeplyNestedHtmlPastesItsWordsAsPlainText) {
    // The document is kept between the two rounds, so the second paste is added behind the first.
    for (const QString& open :
         {QStringLiteral("<div>"), QStringLiteral("<span style=\"font-weight:bold\">")}) {
        QString html;
        for (int i = 0; i < 100000; ++i) {
            html += open;
        }
        html += QStringLiteral("深处");
        QElapsedTimer timer;
        timer.start();
        paste(QStringLiteral("深处"), html);
        EXPECT_TRUE(vorlen::test::waitUntil(
            [&] {
                // One occurrence is expected after the div round and two after the span round.
                return doc.plainText().count(QStringLiteral("深处")) == (open.startsWith("<div") ? 1 : 2);
            },
            20000))
            << open.toStdString();
        // The wait allows 20 seconds but the paste must take under 10, so a slow run is reported
        // as slow instead of merely as a missing result.
        EXPECT_LT(timer.elapsed(), 10000) << open.toStdString();
    }
    // Five letters, two pastes of two characters and the newline make 10, so the cap plays no part
    // here; the exact text also shows that no markup came in with the words.
    EXPECT_EQ(doc.plainText(), QStringLiteral("start深处深处\n"));
}

}  // namespace
