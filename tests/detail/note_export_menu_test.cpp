// The detail's export menu and its handler: which chips and rows show, the source reset, the
// transcript's marks, an official note's document types, and the Markdown and audio files
// written into the chosen folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "detail/ui/note_export_menu.h"
#include "detail_fixture.h"
#include "foundation/file_dialog_service.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/request_service_state.h"

using namespace vorlen;
using namespace vorlen::test;
using detail::NoteExportMenuSource;
using detail::ui::NoteHeaderExportButton;

namespace {

// Tests count requests to this path to learn whether an export fetched the transcript's marks; it
// ends in n1, so a note under another id would not be counted.
const QString kMarks = QStringLiteral("/v1/block/point/n1");

/// The PDF and Word writers belong to the export feature; this one keeps every call as it came.
class RecordingWriters final : public detail::NoteExportServices {
public:
    // One value for each entry point of the service, so a test can tell the ordinary Word writer
    // from the official one even though both receive just a note.
    enum class Kind { pdf, word, officialWord };
    struct Call {
        Kind kind;
        ContentBean note;
        // Empty means the writer was called without a type, which is the expected value for an
        // ordinary note.
        std::optional<int> documentType;
    };
    // The body awaits nothing, and a QCoro task starts running when it is called, so the call is
    // already in the list when control returns to the menu's handler.
    QCoro::Task<> exportPdf(ContentBean note, std::optional<int> documentType) override {
        calls.append({Kind::pdf, std::move(note), documentType});
        co_return;
    }
    QCoro::Task<> exportWord(ContentBean note) override {
        calls.append({Kind::word, std::move(note), std::nullopt});
        co_return;
    }
    QCoro::Task<> exportGovernmentDocument(ContentBean note) override {
        // This entry point receives no type. The 1 is filled in here so that a table of cases can
        // compare documentType for each kind in the same way.
        calls.append({Kind::officialWord, std::move(note), 1});
        co_return;
    }
    // Keeps the order in which the calls came, so front() on the result is the earliest export of
    // that kind.
    [[nodiscard]] QList<Call> of(Kind kind) const {
        QList<Call> out;
        for (const Call& call : calls) {
            if (call.kind == kind) {
                out.append(call);
            }
        }
        return out;
    }
    // Public because tests also take calls out of it, which lets one test check several exports in
    // turn.
    QList<Call> calls;
};

/// The folder picker: the folder the test chose, or a cancel when it is empty.
class ChosenFolder final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        // Counted before the answer is given, so a cancelled pick counts too; the audio test
        // relies on this to know that the picker was reached.
        ++asked;
        (void)request;
        co_return folder.isEmpty() ? QStringList() : QStringList{folder};
    }
    QString folder;
    int asked = 0;
};

// Picks the rows by the ending of their object names, which leaves out the source chips such as
// exportSourceSummary. Names come in the order of the menu's children, so comparing the lists also
// checks the order of the rows. A hidden row would be listed as well; a row that does not apply
// has to be absent.
QStringList rowNames(QWidget* menu) {
    QStringList out;
    for (auto* b : menu->findChildren<QPushButton*>()) {
        if (b->objectName().endsWith(QLatin1String("Row"))) {
            out.append(b->objectName());
        }
    }
    return out;
}

}  // namespace

class NoteExportMenuTest : public DetailTest {
protected:
    // The picker replaces the real folder dialog before a test opens a menu. GoogleTest builds a
    // new fixture object for each test, so the folder behind it starts empty every time.
    void SetUp() override {
        DetailTest::SetUp();
        FileDialogService::setInstance(&picker);
        picker.folder = out.path();
    }
    void TearDown() override {
        // The picker is a member of this fixture, so the service must let go of it before the
        // fixture object is destroyed.
        FileDialogService::setInstance(nullptr);
        DetailTest::TearDown();
    }
    // Returns a button whose menu is already open, so a test can press a row at once but must
    // click the button again before a second export. Each call replaces the previous button, which
    // ends any reference to it. Passing null for the writers stands for a build without the PDF
    // and Word feature.
    NoteHeaderExportButton& button(detail::NoteDetailLogic& l, detail::NoteExportServices* writers) {
        _button = std::make_unique<NoteHeaderExportButton>(&l, client.get(), writers);
        _button->show();
        QTest::mouseClick(_button.get(), Qt::LeftButton);
        return *_button;
    }
    // The menu must be open and hold a button of that name, because the result of the search goes
    // straight to the click.
    void press(NoteHeaderExportButton& b, const char* name) {
        QTest::mouseClick(b.menu()->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    // Lists files directly in the chosen folder and not in subfolders. As the folder starts empty,
    // a size of 1 means the first export has put its file there.
    [[nodiscard]] QStringList written() const { return QDir(out.path()).entryList(QDir::Files); }

    QTemporaryDir out;
    ChosenFolder picker;
    RecordingWriters writers;
    // Declared last so that it is destroyed first, before the writers it was given a pointer to.
    std::unique_ptr<NoteHeaderExportButton> _button;
};

TEST_F(NoteExportMenuTest, ChipsAndRowsFollowTheKindOfNote) {
    detail::NoteDetailLogic& text = open(detailNote("n1", 0, std::nullopt, "text"));
    NoteHeaderExportButton& b = button(text, &writers);
    ASSERT_NE(b.menu(), nullptr);
    // A text note has no transcript to choose, so the source chips are left out altogether.
    EXPECT_EQ(b.menu()->findChild<QPushButton*>("exportSourceSummary"), nullptr);
    EXPECT_EQ(rowNames(b.menu()), QStringList({"exportPdfRow", "exportWordRow", "exportMarkdownRow"}));
    b.menu()->close();

    detail::NoteDetailLogic& video = open(detailNote("n2", 2, 2, "video"));
    // Without writers the PDF and Word rows go away, while Markdown stays because it needs none.
    NoteHeaderExportButton& v = button(video, nullptr);
    EXPECT_NE(v.menu()->findChild<QPushButton*>("exportSourceSummary"), nullptr);
    EXPECT_EQ(rowNames(v.menu()), QStringList({"exportMarkdownRow"})) << "no writers, no audio for a video";
    // The chosen source lasts while the menu stays open.
    press(v, "exportSourceTranscript");
    EXPECT_EQ(v.menu()->selectedSource(), NoteExportMenuSource::transcript);
    // Closing and reopening has to bring the summary back; the chip is checked besides the value,
    // so the two cannot drift apart.
    v.menu()->close();
    QTest::mouseClick(&v, Qt::LeftButton);
    ASSERT_NE(v.menu(), nullptr);
    EXPECT_EQ(v.menu()->selectedSource(), NoteExportMenuSource::summary);
    EXPECT_TRUE(v.menu()->findChild<QPushButton*>("exportSourceSummary")->isChecked());
}

TEST_F(NoteExportMenuTest, TranscriptWithoutSegmentsStopsBeforeAnyPicker) {
    // The task is finished but its segment list is empty, so the transcript loads successfully and
    // still has nothing to export.
    state().taskInfo["f1"] = {QJsonObject{{"task_id", "f1"}, {"status", 2}, {"original_text", QJsonArray()}}};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    // Waiting for the transcript makes sure the refusal comes from an empty one and not from one
    // that is still loading.
    ASSERT_TRUE(waitFor([&] { return l.transcriptData().has_value(); }));
    NoteHeaderExportButton& b = button(l, &writers);
    press(b, "exportSourceTranscript");
    press(b, "exportMarkdownRow");
    // The toast marks the end of the handler, so the two counters below are read when nothing more
    // can raise them.
    ASSERT_TRUE(waitFor([&] { return !toasts.calls.empty(); }));
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("暂无内容可导出")));
    EXPECT_EQ(picker.asked, 0);
    EXPECT_EQ(asked(kMarks), 0);
}

TEST_F(NoteExportMenuTest, TranscriptMarksAreAskedForPdfAndWordButNotMarkdown) {
    state().taskInfo["f1"] = {QJsonObject{
        {"task_id", "f1"},
        {"status", 2},
        {"original_text", QJsonArray{segment(0, QStringLiteral("甲")), segment(5000, std::nullopt)}}}};
    // The mark is shown at 150, between the 0 and 5000 given to the two segments, so its picture
    // belongs with the first. The second segment has no text, which the exports must cope with.
    service->state<local::RequestServiceState>().marks["n1"] = QJsonArray{QJsonObject{
        {"type", 3}, {"oss_path", "user/m.png"}, {"start_time", 100}, {"end_time", 200}, {"show_time", 150}}};
    detail::NoteDetailLogic& l = open(detailNote("n1", 2, 2));
    ASSERT_TRUE(waitFor([&] { return l.transcriptData().has_value(); }));
    NoteHeaderExportButton& b = button(l, &writers);
    press(b, "exportSourceTranscript");
    press(b, "exportMarkdownRow");
    ASSERT_TRUE(waitFor([&] { return written().size() == 1; }));
    // The file is already written at this point, so a request for marks would have been counted by
    // now.
    EXPECT_EQ(asked(kMarks), 0);
    QFile md(QDir(out.path()).filePath(written().front()));
    ASSERT_TRUE(md.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(md.readAll()).contains(QStringLiteral("甲")));

    // A newly opened menu starts on the summary, so the transcript has to be chosen again for each
    // export in this test.
    QTest::mouseClick(&b, Qt::LeftButton);
    press(b, "exportSourceTranscript");
    press(b, "exportPdfRow");
    ASSERT_TRUE(waitFor([&] { return writers.of(RecordingWriters::Kind::pdf).size() == 1; }));
    EXPECT_EQ(asked(kMarks), 1);
    const ContentList& ops = *writers.of(RecordingWriters::Kind::pdf).front().note.content;
    EXPECT_TRUE(std::any_of(ops.cbegin(), ops.cend(), [](const ContentItem& op) {
        return op.attributes.type == ElementType::image && op.insert->contains(QStringLiteral("user/m.png"));
    })) << "the mark's picture sits after its segment";
    QTest::mouseClick(&b, Qt::LeftButton);
    press(b, "exportSourceTranscript");
    press(b, "exportWordRow");
    ASSERT_TRUE(waitFor([&] { return writers.of(RecordingWriters::Kind::word).size() == 1; }));
    // The count grows from 1 to 2: the marks are fetched anew for each export and not kept from
    // the PDF before it.
    EXPECT_EQ(asked(kMarks), 2);
    // Two calls for three exports, since Markdown does not go through the writers.
    EXPECT_EQ(writers.calls.size(), 2);
    EXPECT_EQ(writers.calls.front().documentType, std::nullopt) << "an ordinary note's transcript";
}

// A note the writing feature generated is an official document: its summary goes out as one in
// PDF (type 1) and Word (the official entry), its transcript as a PDF of type 1 and an ordinary
// Word file; an ordinary note goes out with no type at all.
TEST_F(NoteExportMenuTest, AnOfficialNoteExportsAsAnOfficialDocument) {
    // This record, keyed by the note's id, is what makes n1 official; n2 further down has none and
    // serves as the ordinary note.
    service->state<local::GovernmentWritingState>().records["n1"] =
        QJsonObject{{"generated", true}, {"generation_id", "w1"}};
    state().taskInfo["f1"] = {QJsonObject{
        {"task_id", "f1"}, {"status", 2}, {"original_text", QJsonArray{segment(0, QStringLiteral("甲"))}}}};
    using Kind = RecordingWriters::Kind;
    struct Case {
        const char* source;
        const char* row;
        Kind kind;
        std::optional<int> documentType;
    };
    const Case cases[] = {
        {"exportSourceSummary", "exportPdfRow", Kind::pdf, 1},
        {"exportSourceTranscript", "exportPdfRow", Kind::pdf, 1},
        {"exportSourceSummary", "exportWordRow", Kind::officialWord, 1},
        {"exportSourceTranscript", "exportWordRow", Kind::word, std::nullopt},
    };
    detail::NoteDetailLogic& official = open(detailNote("n1", 2, 2));
    ASSERT_TRUE(waitFor([&] { return official.transcriptData().has_value(); }));
    NoteHeaderExportButton& b = button(official, &writers);
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.row);
        // The first case finds the menu already open from button(). The exchange yields true once
        // and false from then on, so the extra click starts with the second case.
        if (!std::exchange(first, false)) {
            QTest::mouseClick(&b, Qt::LeftButton);
        }
        press(b, c.source);
        press(b, c.row);
        ASSERT_TRUE(waitFor([&] { return !writers.calls.isEmpty(); }));
        // Taking the call out leaves the list empty again, so the wait in the next case ends on
        // that case's own call.
        const RecordingWriters::Call call = writers.calls.takeFirst();
        EXPECT_EQ(call.kind, c.kind);
        EXPECT_EQ(call.documentType, c.documentType);
        EXPECT_EQ(call.note.unique_id, QStringLiteral("n1"));
    }
    EXPECT_TRUE(official.isGovernmentWritingNote());

    detail::NoteDetailLogic& ordinary = open(detailNote("n2", 0, std::nullopt, "text"));
    NoteHeaderExportButton& o = button(ordinary, &writers);
    // No source is pressed here, because a text note offers no chips and exports its own content.
    press(o, "exportPdfRow");
    QTest::mouseClick(&o, Qt::LeftButton);
    press(o, "exportWordRow");
    ASSERT_TRUE(waitFor([&] { return writers.calls.size() == 2; }));
    EXPECT_EQ(writers.calls[0].kind, Kind::pdf);
    EXPECT_EQ(writers.calls[0].documentType, std::nullopt);
    EXPECT_EQ(writers.calls[1].kind, Kind::word);
    EXPECT_FALSE(ordinary.isGovernmentWritingNote());
}

TEST_F(NoteExportMenuTest, AudioKeepsItsExtensionAndLinksHaveNone) {
    // The upper-case extension shows whether the name is carried over as it is or lowered on the
    // way.
    const QString source = dir.filePath("录音.MP3");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ID3 audio");
    file.close();
    ContentBean note = detailNote("n1", 2, 2);
    (*note.attachment)[0].path = source;
    (*note.attachment)[0].name = QStringLiteral("录音.MP3");
    detail::NoteDetailLogic& l = open(note);
    NoteHeaderExportButton& b = button(l, nullptr);
    press(b, "exportAudioRow");
    ASSERT_TRUE(waitFor([&] { return written().size() == 1; }));
    EXPECT_EQ(written(), QStringList({"录音.MP3"}));

    // A cancelled folder picker ends it without a word.
    picker.folder.clear();
    // Taken before the cancelled attempt, because the successful export above may already have
    // shown a toast.
    const size_t shown = toasts.calls.size();
    QTest::mouseClick(&b, Qt::LeftButton);
    press(b, "exportAudioRow");
    ASSERT_TRUE(waitFor([&] { return picker.asked == 2; }));
    // The picker has answered by now; one more turn of the event loop gives a late toast the
    // chance to appear before the counts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(toasts.calls.size(), shown);

    ContentBean link = detailNote("n3", 2, 2);
    (*link.attachment)[0].sourceType = 3;
    (*link.attachment)[0].url = QStringLiteral("https://example.com/a.mp3");
    detail::NoteDetailLogic& linked = open(link);
    NoteHeaderExportButton& lb = button(linked, nullptr);
    // The row is present for a link as well, and pressing it ends in a toast although the
    // attachment has a url ending in .mp3.
    press(lb, "exportAudioRow");
    ASSERT_TRUE(waitFor([&] {
        return !toasts.calls.empty() && toasts.calls.back().contains(QStringLiteral("暂无音频文件"));
    }));
}

TEST_F(NoteExportMenuTest, MarkdownOfATitleWithSeparatorsStaysInTheFolder) {
    ContentBean note = detailNote("n1", 0, std::nullopt, "text");
    // The title mixes a parent step with both kinds of slash, so used unchanged as a path it would
    // lead out of the folder or into a subfolder.
    note.title = QStringLiteral("..\\../上级/文件");
    ContentItem text;
    text.insert = QStringLiteral("正文\n");
    note.content = ContentList{text};
    detail::NoteDetailLogic& l = open(note);
    NoteHeaderExportButton& b = button(l, nullptr);
    press(b, "exportMarkdownRow");
    ASSERT_TRUE(waitFor([&] { return written().size() == 1; }));
    EXPECT_TRUE(written().front().endsWith(QStringLiteral(".md")));
    // One file directly in the folder and no subfolder together show that none of the separators
    // acted as one.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}
