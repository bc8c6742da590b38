/*
 * Pastes through a real controller and document, with fakes standing in for the places clipboard
 * content is read from, and checks the text, attributes and selection that result. A fixture hands
 * the fakes to the controller through its options; a test fills them, runs the paste task and
 * reads the document back. The internally copied delta is static state that outlives a test, so
 * the test that sets it also clears it. The last tests check that HTML nested too deeply is
 * refused by the converter and still pastes as its bare text.
 */
#include "editor/custom_quill_controller.h"
#include "editor/embed_catalogue.h"
#include "editor/html_to_markdown.h"
#include "editor/paste_routes.h"

#include <QElapsedTimer>
#include <QThread>

#include "support/fake_clock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

using namespace vorlen::editor;

namespace {

class FakeSystemClipboard final : public SystemClipboard {
public:
    std::optional<QString> text;
    std::optional<QString> htmlText;
    std::optional<QString> plainText() const override { return text; }
    std::optional<QString> html() const override { return htmlText; }
    QStringList filePaths() const override { return {}; }
};

// A clipboard reader that can hold its answer until the test opens the gate.
class FakeClipboardSource final : public QObject, public ClipboardSource {
    Q_OBJECT
public:
    std::optional<ClipboardReading> reading;
    bool holdAnswer = false;
    int reads = 0;
    QCoro::Task<std::optional<ClipboardReading>> currentClipboardData() override {
        // Counted before any wait, so a read that has begun but not yet answered already shows.
        ++reads;
        // The flag is looked at once, when the read starts. Clearing it later does not release a
        // waiting read; only open() does.
        if (holdAnswer) {
            co_await qCoro(this, &FakeClipboardSource::opened);
        }
        // QCoro moves from what co_return names: hand out a copy so the reading stays.
        std::optional<ClipboardReading> copy = reading;
        co_return copy;
    }
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// The options hold the addresses of the fakes, and the controller that of the document. Since
// members are destroyed in reverse order, the controller goes first and the fake clock last, so
// keep the controller declared after everything it points to.
struct PasteFixture {
    PasteFixture() {
        options.systemClipboard = &system;
        options.clipboardSource = &source;
    }
    // Builds the controller from the options as they stand now, so set hooks before calling. A
    // second call destroys the earlier controller and leaves its reference dangling, while the
    // document and the fakes carry on.
    CustomQuillController& make() {
        controller = std::make_unique<CustomQuillController>(
            &doc, [] {}, TextSelection{}, options);
        return *controller;
    }
    vorlen::test::ScopedFakeClock clock;
    RichDocument doc;
    FakeSystemClipboard system;
    FakeClipboardSource source;
    CustomQuillController::Options options;
    std::unique_ptr<CustomQuillController> controller;
};

ClipboardReading html(const QString& fragment, const QString& plain) {
    return ClipboardReading{true, plain, fragment};
}

// Looks for a run whose text is exactly the given text: a bold "B" that is part of a longer run is
// not found.
bool hasBold(const Delta& d, const QString& text) {
    for (const auto& op : d.ops()) {
        if (op.text == text && op.attributes.value(QStringLiteral("bold")) == true) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(PasteRouting, LastInternalCopyPastesItsDeltaWithEmbeds) {
    PasteFixture f;
    auto& c = f.make();
    const Delta copied =
        Delta().insert(QStringLiteral("ab"), {{QStringLiteral("bold"), true}}).insertEmbed(Embeds::divider());
    RichTextController::setCopied(copied.plainText(), copied);
    // The same text as was saved with the copy, which is how the paste can tell that the clipboard
    // still holds the internal copy.
    f.system.text = copied.plainText();
    EXPECT_TRUE(vorlen::test::runTask(c.clipboardPaste()));
    // Two letters plus one position for the divider make a length of 3. The document's own line
    // break follows.
    EXPECT_EQ(f.doc.delta().slice(0, 3), copied);
    // Later tests would otherwise see this copy.
    RichTextController::setCopied(QString(), Delta());
}

TEST(PasteRouting, EmptyClipboardWithoutHookIsNotHandled) {
    PasteFixture f;
    auto& c = f.make();
    EXPECT_FALSE(vorlen::test::runTask(c.clipboardPaste()));
    f.options.pasteWithoutTextHook = [] { return true; };
    // A new controller is made so that it is built with the hook. The clipboard is still empty, so
    // the hook's answer becomes the result.
    auto& hooked = f.make();
    EXPECT_TRUE(vorlen::test::runTask(hooked.clipboardPaste()));
}

TEST(PasteRouting, ShortTextPastesAtOnceLongerGoesThroughHtmlCheck) {
    PasteFixture f;
    QStringList ownerPastes;
    f.options.onPastePlainText = [&](const QString& t) { ownerPastes.append(t); };
    auto& c = f.make();
    f.system.text = QStringLiteral("12345");
    vorlen::test::runTask(c.clipboardPaste());
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("12345\n"));
    // Five characters go in without asking the clipboard source; the sixth, below, makes the paste
    // read it once.
    EXPECT_EQ(f.source.reads, 0);
    f.system.text = QStringLiteral("123456");
    f.source.reading = ClipboardReading{false, QStringLiteral("123456"), std::nullopt};
    vorlen::test::runTask(c.clipboardPaste());
    // The longer paste may reach the document after the task has ended, so wait for the text and
    // not just for the task.
    EXPECT_TRUE(
        vorlen::test::waitUntil([&] { return f.doc.plainText() == QStringLiteral("12345123456\n"); }));
    EXPECT_EQ(f.source.reads, 1);
    EXPECT_TRUE(ownerPastes.isEmpty());
}

TEST(SmartPaste, HtmlBeatsMarkdownLikeButClearMarkdownBeatsHtml) {
    {
        PasteFixture f;
        auto& c = f.make();
        f.source.reading = html(QStringLiteral("<p><span style=\"font-weight:bold\">B</span> text</p>"),
                                QStringLiteral("- a\n- b\n- c"));
        vorlen::test::runTask(c.smartPaste());
        // One smart paste asks the source twice, so the fake must be able to give the same reading
        // again.
        EXPECT_EQ(f.source.reads, 2);
        EXPECT_TRUE(hasBold(f.doc.delta(), QStringLiteral("B"))) << f.doc.plainText().toStdString();
    }
    {
        PasteFixture f;
        auto& c = f.make();
        // A heading is clear Markdown and wins over the HTML, while the bullet lines in the block
        // above lose to it.
        f.source.reading = html(QStringLiteral("<p>html</p>"), QStringLiteral("# Title"));
        vorlen::test::runTask(c.smartPaste());
        // The heading brings its own line break and the empty document already had one, hence two.
        EXPECT_EQ(f.doc.plainText(), QStringLiteral("Title\n\n"));
        EXPECT_FALSE(f.doc.plainText().contains(QStringLiteral("html")));
    }
    {
        PasteFixture f;
        auto& c = f.make();
        vorlen::test::runTask(c.smartPaste());
        EXPECT_EQ(f.doc.plainText(), QStringLiteral("\n"));
    }
}

TEST(SmartPaste, PlainTextWithTagsAndFailingHtmlFallsBackToTaggedText) {
    PasteFixture f;
    auto& c = f.make();
    PasteRoutes::pasteTextWithTags(QStringLiteral("a #x b #y. c"), c);
    EXPECT_EQ(f.doc.plainText(), QStringLiteral("a #x b #y. c\n"));
    EXPECT_EQ(f.doc.attributesAt(2).value(QStringLiteral("type")), QStringLiteral("tag"));
    EXPECT_EQ(f.doc.attributesAt(8).value(QStringLiteral("type")),
              QStringLiteral("tag"));  // "." belongs to the run
    // The pasted text is 12 characters long, so the caret ends right after it and before the final
    // line break.
    EXPECT_EQ(f.controller->selection(), TextSelection::collapsed(12));

    PasteFixture g;
    auto& d = g.make();
    // Nothing readable converts out of this fragment: its bare text is pasted with tags.
    PasteRoutes::pasteHtmlText(QStringLiteral("<title>#t note</title>"), d);
    EXPECT_EQ(g.doc.plainText(), QStringLiteral("#t note\n"));
    EXPECT_EQ(g.doc.attributesAt(0).value(QStringLiteral("type")), QStringLiteral("tag"));
}

TEST(SmartPaste, SecondSmartPasteIsRefusedWhileOneRuns) {
    PasteFixture f;
    auto& c = f.make();
    f.source.reading = html(QStringLiteral("<b>x</b>"), QStringLiteral("x"));
    f.source.holdAnswer = true;
    // A QCoro task starts running at the call, so it is already waiting inside the source when the
    // next line looks.
    auto first = c.handleSmartPaste();
    EXPECT_TRUE(c.isSmartPasting());
    // The refused call ends at once without touching the source, which is why the count stays at
    // 1.
    vorlen::test::runTask(c.handleSmartPaste());
    EXPECT_EQ(f.source.reads, 1);
    // Cleared before the gate opens: a smart paste can read the source again, and that read would
    // otherwise wait for a signal nobody sends.
    f.source.holdAnswer = false;
    f.source.open();
    vorlen::test::runTask(std::move(first));
    EXPECT_FALSE(c.isSmartPasting());
    EXPECT_TRUE(hasBold(f.doc.delta(), QStringLiteral("x")));
}

QString repeated(const char* piece, int times) {
    QString out;
    const QString p = QString::fromUtf8(piece);
    out.reserve(p.size() * times);
    for (int i = 0; i < times; ++i) {
        out += p;
    }
    return out;
}

// Each case's HTML is either converted as it nests, or refused (an empty conversion) because a
// parser would nest it deeper than the bound, however its end tags try to hide that.
TEST(HtmlDepthBound, DeepNestingIsRefusedAndWideDocumentsStillConvert) {
    // The cases stay 20 levels away from the limit on either side, so they don't depend on its
    // exact edge.
    const int past = HtmlToMarkdown::kMaxDepth + 20;
    struct Case {
        const char* name;
        QString html;
        bool converted;
    };
    // In the table case each round opens at least four elements, and its closing div cannot reach
    // past the cell, so a third of the rounds is enough to pass the bound. In the script case the
    // closing div is script text and closes nothing.
    const Case cases[] = {
        {"nested divs within the bound", repeated("<div>", HtmlToMarkdown::kMaxDepth - 20) + "deep", true},
        {"nested divs past the bound", repeated("<div>", past) + "deep", false},
        {"a thousand closed paragraphs", repeated("<p>line</p>", 1000), true},
        {"a long list", "<ul>" + repeated("<li>item</li>", 1000) + "</ul>", true},
        {"self-closed shapes in an SVG", "<svg>" + repeated("<path d='M0 0'/>", 1000) + "</svg>text", true},
        {"void elements", repeated("<br><img src='x.png'>", 1000), true},
        {"end tags past a table boundary", repeated("<div><table><tr><td></div>", past / 3), false},
        {"end tags hidden in scripts", repeated("<div><script></div></script>", past), false},
        {"stray end tags", repeated("<div></span>", past), false},
        {"formatting left open", repeated("<div><b a=1></div>", past), false},
        {"tags inside a comment", "<!--" + repeated("<div>", past) + "-->text", true},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const QString md = HtmlToMarkdown::convert(c.html);
        // An empty result stands for a refusal, so a case expected to convert must contain
        // something that produces output.
        EXPECT_EQ(!md.isEmpty(), c.converted) << c.name;
        // Guards against running time that climbs steeply with the number of tags.
        EXPECT_LT(timer.elapsed(), 2000) << c.name;
    }
}

// 100,000 nested <div> (as a web page may put on the clipboard) pasted on a thread with a 1 MiB
// stack: the fragment's plain text is pasted, nothing crashes.
TEST(HtmlDepthBound, AHundredThousandNestedDivsPasteAsPlainTextOnASmallStack) {
    const QString html = repeated("<div>", 100000) + QStringLiteral("深处的字") + repeated("</div>", 100000);
    QString pasted;
    // The document and controller are made inside the thread, so the whole paste runs on its small
    // stack.
    QThread* thread = QThread::create([&] {
        RichDocument doc;
        CustomQuillController controller(
            &doc, [] {}, TextSelection{}, CustomQuillController::Options{});
        PasteRoutes::pasteHtmlText(html, controller);
        pasted = doc.plainText();
    });
    // The stack size only counts if it is set before start().
    thread->setStackSize(1024 * 1024);
    thread->start();
    // Waiting for the end also makes the thread's write to the string visible here, and a QThread
    // must have finished before it is deleted.
    ASSERT_TRUE(thread->wait(60000));
    delete thread;
    EXPECT_EQ(pasted, QStringLiteral("深处的字\n"));
}

#include "editor_paste_test.moc"
