// Ticking checklist lines in a card and copying a note as text or as an image.
#include "note_ops_fixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "models/note_text.h"

using namespace vorlen;

namespace {

const QString kUpdateContent = QStringLiteral("/v1/block/update-content");
// A text line, then three empty checklist lines stored as one operation.
const char* kThreeLines =
    R"([{"insert":"买菜"},{"insert":"\n\n\n","attributes":{"list":"unchecked"}},{"insert":"尾巴\n"}])";

/// The operations in the stored form that the store and the wire carry.
QJsonArray opsOf(const char* text) {
    // Goes through the content model and back, so expected values take the same form as what the
    // application writes. The text has to parse, as value() is called without a check.
    return contentListToJson(contentListFromJson(QJsonDocument::fromJson(text).array()).value());
}

/// Compact JSON text, so that a mismatch prints readably.
std::string text(const QJsonArray& a) {
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

class ChecklistCopyTest : public test::NoteOpsTest {
protected:
    // Each test starts with the three-line note "c" stored and shown.
    void SetUp() override {
        NoteOpsTest::SetUp();
        storeNote("c", 1700000001, {{"content", kThreeLines}});
        showPage();
        ASSERT_TRUE(isShown("c"));
    }
};

}  // namespace

TEST_F(ChecklistCopyTest, TickingTheFirstOfThreeLinesSplitsTheOperationAndSendsTheExactBody) {
    // The index fits the position of an operation, not of a character: 0 is the text before the
    // line breaks, and the line it belongs to ends at the first break of the next operation. That
    // break is split off as checked, while the other two stay together as unchecked.
    list->checkedChange(0, "checked", shown("c"));
    ASSERT_TRUE(test::waitUntil([&] {
        return shown("c").isUploadSuccess == UploadStatusType::uploadSuccess &&
               sentTo(kUpdateContent).size() == 1;
    }));
    const QJsonArray expected = opsOf(R"([{"insert":"买菜"},{"insert":"\n","attributes":{"list":"checked"}},
        {"insert":"\n\n","attributes":{"list":"unchecked"}},{"insert":"尾巴\n"}])");
    const QJsonObject sent = sentTo(kUpdateContent).first();
    // QJsonObject returns its keys sorted, so this comparison also rules out any further field.
    EXPECT_EQ(sent.keys(), (QStringList{"attr", "content", "create_time", "type", "unique_id"}));
    EXPECT_EQ(sent.value("unique_id").toString(), "c");
    EXPECT_EQ(sent.value("type").toInt(), 1);
    EXPECT_EQ(sent.value("create_time").toInteger(), 1700000001);
    EXPECT_EQ(sent.value("attr").toObject(), QJsonObject{});
    EXPECT_EQ(text(sent.value("content").toArray()), text(expected));
    // The shown note and the stored row have to hold the same split as the body that was sent.
    EXPECT_EQ(text(contentListToJson(*shown("c").content)), text(expected));
    EXPECT_EQ(text(QJsonDocument::fromJson(row("c").value("content").toByteArray()).array()), text(expected));
    EXPECT_EQ(row("c").value("isUploadSuccess").toInt(), int(UploadStatusType::uploadSuccess));
}

TEST_F(ChecklistCopyTest, TicksThatChangeNothingSendNothing) {
    struct Case {
        const char* why;
        int index;
        bool online;
        bool batch;
    };
    // Index 2 is the closing text, which has no checklist break after it, and 40 lies beyond the
    // content. The last two cases use the valid index 0, so only the offline state or batch mode
    // can be what stops the change.
    for (const Case& c :
         {Case{"past the last checklist line", 2, true, false}, Case{"far past the end", 40, true, false},
          Case{"offline", 0, false, false}, Case{"in batch mode", 0, true, true}}) {
        // Otherwise the toast from the offline case would still be there in the batch mode case
        // after it.
        toasts.calls.clear();
        isOnline = c.online;
        list->setBatchMode(c.batch);
        list->checkedChange(c.index, "checked", shown("c"));
        ASSERT_TRUE(test::settleWithService(*service)) << c.why;  // a change it sent has been answered
        EXPECT_TRUE(sentTo(kUpdateContent).isEmpty()) << c.why;
        EXPECT_EQ(text(contentListToJson(*shown("c").content)), text(opsOf(kThreeLines))) << c.why;
        // Only the offline case tells the user; the others are ignored silently.
        EXPECT_EQ(toasted("网络异常，请检查网络"), !c.online) << c.why;
    }
}

TEST_F(ChecklistCopyTest, ATickOnTheLineBreakItselfChangesOnlyThatLine) {
    storeNote("one", 1700000002,
              {{"content", R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"checked"}}])"}});
    showPage();
    // Index 1 is the line break operation itself, so it changes in place and the text before it
    // stays as it was.
    list->checkedChange(1, "unchecked", shown("one"));
    ASSERT_TRUE(test::waitUntil([&] { return sentTo(kUpdateContent).size() == 1; }));
    EXPECT_EQ(text(sentTo(kUpdateContent).first().value("content").toArray()),
              text(opsOf(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"unchecked"}}])")));
}

TEST_F(ChecklistCopyTest, ATickInsideAnAppendRecordRebuildsTheWholeHostAndUpdatesTheParentsCopy) {
    // The parent_id makes this note an append record of "c", which the next showPage then lists
    // under its parent.
    storeNote("rec", 1700000003,
              {{"parent_id", "c"}, {"content", R"([{"insert":"\n","attributes":{"list":"unchecked"}}])"}});
    showPage();
    ASSERT_EQ(shown("c").appendRecords.size(), 1);
    // Both spies start after showPage, so they see only the signals of the tick.
    QSignalSpy rebuilt(controller.get(), &notes::ContentController::updated);
    QSignalSpy rows(list.get(), &notes::ContentListController::rowUpdated);
    list->checkedChange(0, "checked", shown("c").appendRecords.first());
    // An empty id list in the signal stands for a rebuild of everything instead of single notes.
    EXPECT_TRUE(std::any_of(rebuilt.cbegin(), rebuilt.cend(), [](const QList<QVariant>& args) {
        return args.first().toStringList().isEmpty();
    }));
    EXPECT_EQ(rows.count(), 0) << "the record is drawn inside its parent's card";
    EXPECT_EQ(shown("c").appendRecords.first().content->first().attributes.list, "checked");
    ASSERT_TRUE(test::waitUntil([&] { return sentTo(kUpdateContent).size() == 1; }));
    // The upload goes out under the record's own id, not its parent's.
    EXPECT_EQ(sentTo(kUpdateContent).first().value("unique_id").toString(), "rec");
}

TEST_F(ChecklistCopyTest, AFailedContentUploadKeepsTheTickAndMarksTheNoteFailed) {
    // The tick shows before the answer arrives and is not rolled back when the upload is refused;
    // only the upload state changes.
    ops().scripted[kUpdateContent] = 423;
    list->checkedChange(0, "checked", shown("c"));
    ASSERT_TRUE(test::waitUntil([&] { return shown("c").isUploadSuccess == UploadStatusType::uploadFail; }));
    EXPECT_TRUE(toasted("更新失败"));
    // Operation 1 is the single line break split off by the tick.
    EXPECT_EQ(shown("c").content->at(1).attributes.list, "checked");
    EXPECT_EQ(row("c").value("isUploadSuccess").toInt(), int(UploadStatusType::uploadFail));
}

TEST_F(ChecklistCopyTest, CopyTakesTheSelectionWithoutAToastElseTheWholeNoteWithOne) {
    // Starts from an empty clipboard, so the text found below must come from this copy.
    QGuiApplication::clipboard()->clear();
    run("copy", "c", notes::OperationArgs{.isCopyType = CopyType::text});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), note_text::getCopyValue(*shown("c").content));
    EXPECT_TRUE(toasted("复制成功"));

    toasts.calls.clear();
    // A selection takes precedence over the whole note, so only this one character is copied.
    list->setSelectText(QStringLiteral("买"));
    run("copy", "c", notes::OperationArgs{.isCopyType = CopyType::text});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "买");
    EXPECT_TRUE(toasts.calls.empty());
}

TEST_F(ChecklistCopyTest, RightClickCopyOfAnImage) {
    QTemporaryDir dir;
    // Writes a small one-colour image, so a single pixel is enough to tell which file reached the
    // clipboard.
    auto png = [&](const QString& name, Qt::GlobalColor color) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    };
    const QString a = png("a.png", Qt::red);
    const QString cached = png("cached.png", Qt::blue);
    // Maps the file id "f-cached" to the blue image, for the case where the path itself is gone.
    ASSERT_TRUE(
        store()
            .execute("INSERT INTO TABLE_FILE_CACHE (userId, fileId, path) VALUES ('u1', 'f-cached', ?)",
                     {cached})
            .ok());
    const auto copyImage = [&] { run("copy", "c", notes::OperationArgs{.isCopyType = CopyType::image}); };
    // An unreadable or absent image gives an invalid colour, which equals neither red nor blue.
    const auto clipboardColor = [] {
        const QImage image =
            QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG");
        return image.isNull() ? QColor() : image.pixelColor(0, 0);
    };

    // Copying an image takes two steps: imageCopy notes which image was clicked, and the copy
    // operation then puts it on the clipboard.
    test::runTask(list->imageCopy(a, "f-a"));
    copyImage();
    EXPECT_EQ(clipboardColor(), QColor(Qt::red));
    EXPECT_TRUE(toasted("复制成功"));

    // The second right-click wins; a path that is gone falls back to the file cache.
    test::runTask(list->imageCopy(a, "f-a"));
    // Red here would mean that the first click was still in effect; blue shows both the newer
    // click and the cache lookup.
    test::runTask(list->imageCopy(dir.filePath("gone.png"), "f-cached"));
    copyImage();
    EXPECT_EQ(clipboardColor(), QColor(Qt::blue));

    toasts.calls.clear();
    // Neither the path nor the file id leads to a file, so the copy ends with the load failure
    // toast.
    test::runTask(list->imageCopy(dir.filePath("gone.png"), "f-unknown"));
    copyImage();
    EXPECT_TRUE(toasted("图片加载失败，请重试"));

    toasts.calls.clear();
    // The image from the last click is still unresolved; being offline changes the message from a
    // load failure to a network error.
    isOnline = false;
    copyImage();
    EXPECT_TRUE(toasted("网络异常，获取图片失败"));
}
