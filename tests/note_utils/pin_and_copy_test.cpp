// Pinning against the local service, the store opened as the program opens it, and the
// Markdown copy's clipboard and toasts.
#include <QClipboard>
#include <QGuiApplication>

#include "db/recycle_bin_queries.h"
#include "notes/notes_fixture.h"
#include "notes/utils/note_clipboard.h"
#include "notes/utils/note_operate_ext.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using namespace vorlen::test;

namespace {

class PinTest : public NotesTest {
protected:
    struct Step {
        QList<ContentBean> notes;
        int phase = -1;
    };
    /// Pins or unpins the stored note; the steps the callback heard.
    QList<Step> pin(const QString& uid) {
        QList<Step> steps;
        const ContentBean stored = *db::RecycleBinQueries::findNoteById(uid);
        runTask(notes::NoteOperateExt::setTopOrCancel(stored, [&](const QList<ContentBean>& n, int phase) {
            steps.append({n, phase});
        }));
        return steps;
    }
    qint64 topOf(const QString& uid) { return row(uid).value("is_top").toLongLong(); }
    QList<QJsonObject> sentEdits() {
        QList<QJsonObject> out;
        for (const auto& a : served().accepted) {
            if (a.path == QLatin1String("/v1/block/update-block")) {
                out.append(a.json);
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(PinTest, PinsFollowTheHighestOrderAndUnpinningSetsZero) {
    storeNote("n1", 1700000000);
    storeNote("n2", 1700000001);
    const auto first = pin("n1");
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].phase, 0);
    EXPECT_EQ(first[0].notes.first().isUploadSuccess, UploadStatusType::uploading);
    EXPECT_EQ(first[1].phase, 1);
    EXPECT_EQ(topOf("n1"), 1);
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::syncSuccess));
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), 0);

    pin("n2");
    EXPECT_EQ(topOf("n2"), 2);
    pin("n1");
    EXPECT_EQ(topOf("n1"), 0);
    const auto edits = sentEdits();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(edits[0].value("is_top").toInt(), 1);
    EXPECT_EQ(edits[1].value("is_top").toInt(), 2);
    EXPECT_EQ(edits[2].value("is_top").toInt(), 0);
    EXPECT_EQ(edits[2].value("unique_id").toString(), "n1");
}

TEST_F(PinTest, CodeMinusTwoKeepsItUploadingAndOtherRefusalsFail) {
    storeNote("n1", 1700000000);
    storeNote("n2", 1700000001);
    served().scripted.insert("n1", -2);
    served().scripted.insert("n2", 423);
    const auto steps = pin("n1");
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[1].phase, 2);
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::uploading));
    EXPECT_EQ(row("n1").value("noteStatus").toInt(), int(BlockActiveType::edit));
    EXPECT_EQ(topOf("n1"), 1) << "the pin stays for the re-send";
    pin("n2");
    EXPECT_EQ(row("n2").value("isUploadSuccess").toInt(), int(UploadStatusType::uploadFail));
}

TEST_F(PinTest, AnEditMadeWhileThePinIsOnItsWayKeepsItsOwnState) {
    storeNote("n1", 1700000000);
    const ContentBean stored = *db::RecycleBinQueries::findNoteById("n1");
    auto pinning = notes::NoteOperateExt::setTopOrCancel(stored, [&](const QList<ContentBean>&, int phase) {
        if (phase == 0) {
            // Another edit of the row, before the answer comes.
            ASSERT_TRUE(store()
                            .execute("UPDATE TABLE_NOTE_LIST SET update_time = update_time + 7, "
                                     "isUploadSuccess = '0' WHERE unique_id = 'n1'")
                            .ok());
        }
    });
    runTask(std::move(pinning));
    EXPECT_EQ(row("n1").value("isUploadSuccess").toInt(), int(UploadStatusType::notUpload));
}

TEST(MarkdownCopy, ContentGoesToTheClipboardAndAnEmptyNoteSaysSo) {
    RecordingToastNotifier toasts;
    ContentBean note;
    ContentItem heading;
    heading.insert = QStringLiteral("标题");
    ContentItem line;
    line.insert = QStringLiteral("\n");
    line.attributes.header = 1;
    note.content = ContentList{heading, line};
    notes::NoteClipboard::copyMarkDownOperation(note);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("# 标题"));
    ASSERT_FALSE(toasts.calls.empty());
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("复制成功")));
    notes::NoteClipboard::copyMarkDownOperation(ContentBean{});
    EXPECT_TRUE(toasts.calls.back().contains(QStringLiteral("没有内容可以复制")));
}
