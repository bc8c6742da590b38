// Files dropped on the note list, the composer and the inline edit panel.
#include "note_ops_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "notes/operations/drop_file_helper.h"

using namespace vorlen;
using notes::DropFileHelper;
using notes::ElementEvent;

namespace {

/// The composer until it lands: records what the drop handed it.
class RecordingComposer final : public notes::ComposerDropPort {
public:
    // Keeps the bare file name, since the temporary directory in front of it differs from run to
    // run.
    void handleFileSelect(const QString& path) override { files.append(QFileInfo(path).fileName()); }
    Result<notes::PickedMedia> addMediaFiles(const QStringList& paths) override {
        // Records the paths before looking at refusal, so media holds what was offered, even when
        // the answer is a failure.
        for (const QString& p : paths) {
            media.append(QFileInfo(p).fileName());
        }
        if (refusal) {
            return Result<notes::PickedMedia>::failure(ErrorCode::kInvalid, *refusal);
        }
        // The first path alone decides between video and images, so the list must not be empty.
        // {"clip.mp4"} answers video and {"a.jpg", "b.PNG"} answers images.
        return Result<notes::PickedMedia>::success(DropFileHelper::isVideoPath(paths.first())
                                                       ? notes::PickedMedia::video
                                                       : notes::PickedMedia::images);
    }
    void setPickedVideo(const QString& path) override { video = QFileInfo(path).fileName(); }
    void rebuild() override { ++rebuilds; }
    QStringList files;
    QStringList media;
    QString video;
    int rebuilds = 0;
    std::optional<QString> refusal;
};

class RecordingEdit final : public notes::EditDropPort {
public:
    // Adds one entry per call, holding the number of paths. Two pictures dropped together give a
    // single entry of 2, so added.size() counts calls and not files.
    void handlePicAndVideo(const QStringList& paths) override { added.append(paths.size()); }
    QList<qsizetype> added;
};

class DropFilesTest : public test::NoteOpsTest {
protected:
    void SetUp() override {
        NoteOpsTest::SetUp();
        deps.page = [this] { return controller.get(); };
        // Two separate recorders, so a test can tell which composer received a drop. deps keeps
        // plain pointers to these members.
        deps.composer = &composer;
        deps.safetyBoxComposer = &boxComposer;
        // A real directory, so that the tests can drop a path that exists but is not a file.
        QDir(dir.path()).mkdir("folder");
    }
    /// Paths in the temporary folder; each name but "folder" is created as a file.
    QStringList paths(const QStringList& names) {
        QStringList out;
        for (const QString& n : names) {
            const QString p = dir.filePath(n);
            if (n != "folder") {
                // Closed at the end of each pass, so the byte is written out before the path is
                // handed to the code under test.
                QFile f(p);
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("x");
            }
            out.append(p);
        }
        return out;
    }
    QTemporaryDir dir;
    RecordingComposer composer;
    RecordingComposer boxComposer;
    notes::DropDeps deps;
};

}  // namespace

TEST_F(DropFilesTest, TheComposerPicksPicturesOrOneVideoAndMakesFileNotesOfAnyOtherMix) {
    struct Case {
        QStringList names;
        QStringList media;  // handed to the picked media
        QStringList files;  // turned into file notes
        QString video;
    };
    // One picture or more, or exactly one video, goes to the picked media. Adding d.pdf to three
    // pictures turns all four into file notes, and so does a second video or a video next to a
    // picture. "b.PNG" shows that the case of the extension does not matter.
    const Case cases[] = {
        {{"a.jpg", "b.PNG", "c.webp"}, {"a.jpg", "b.PNG", "c.webp"}, {}, ""},
        {{"a.jpg", "b.png", "c.gif", "d.pdf"}, {}, {"a.jpg", "b.png", "c.gif", "d.pdf"}, ""},
        {{"clip.mp4"}, {"clip.mp4"}, {}, "clip.mp4"},
        {{"one.mov", "two.mkv"}, {}, {"one.mov", "two.mkv"}, ""},
        {{"clip.mp4", "a.jpg"}, {}, {"clip.mp4", "a.jpg"}, ""},
        {{"README"}, {}, {"README"}, ""},   // no extension: a document
        {{"folder", "d.pdf"}, {}, {}, ""},  // a folder refuses the whole drop
    };
    for (const Case& c : cases) {
        // Assigned in place, so the pointer in deps.composer stays valid while the records of the
        // previous case are dropped.
        composer = RecordingComposer{};
        toasts.calls.clear();
        DropFileHelper::contentBottomDragDone(paths(c.names), false, deps);
        const std::string name = c.names.join(",").toStdString();
        EXPECT_EQ(composer.media, c.media) << name;
        EXPECT_EQ(composer.files, c.files) << name;
        EXPECT_EQ(composer.video, c.video) << name;
        // The composer is rebuilt once when media was picked, and not at all for file notes or a
        // refused folder.
        EXPECT_EQ(composer.rebuilds, c.media.isEmpty() ? 0 : 1) << name;
        EXPECT_EQ(toasted("不支持上传文件夹"), c.names.contains("folder")) << name;
    }
    // The box composer is not reset in the loop, so this one check covers all the cases above.
    EXPECT_TRUE(boxComposer.files.isEmpty() && boxComposer.media.isEmpty());
}

TEST_F(DropFilesTest, FileNotesFromTheComposerClearTheTypeFilterFirst) {
    controller->subMenuCallBack(ElementEvent::image);
    // Makes sure a type filter is really set; otherwise the check after the drop would pass
    // without anything having been cleared.
    ASSERT_TRUE(controller->selectSubMenu().has_value());
    DropFileHelper::contentBottomDragDone(paths({"a.jpg", "b.png", "c.gif", "d.pdf"}), false, deps);
    EXPECT_FALSE(controller->selectSubMenu().has_value());
    EXPECT_EQ(composer.files.size(), 4);
}

TEST_F(DropFilesTest, APickerRefusalIsShownAndNothingIsRebuilt) {
    composer.refusal = QStringLiteral("最多只能选择18张图片");
    DropFileHelper::contentBottomDragDone(paths({"a.jpg"}), false, deps);
    EXPECT_TRUE(toasted("最多只能选择18张图片"));
    EXPECT_EQ(composer.rebuilds, 0);
}

TEST_F(DropFilesTest, TheListSkipsAFolderAndMakesFileNotesOfEverythingElse) {
    controller->subMenuCallBack(ElementEvent::image);
    DropFileHelper::contentListDragDone(paths({"folder", "d.pdf", "a.jpg", "README"}), false, deps);
    // Unlike a drop on the composer, where one folder refuses everything, the other three files go
    // through in their order. The picture becomes a file note too, not picked media.
    EXPECT_EQ(composer.files, (QStringList{"d.pdf", "a.jpg", "README"}));
    EXPECT_TRUE(toasted("不支持上传文件夹"));
    EXPECT_FALSE(controller->selectSubMenu().has_value()) << "the new file notes are visible";

    DropFileHelper::contentListDragDone(paths({"e.txt"}), true, deps);
    EXPECT_EQ(boxComposer.files, QStringList{"e.txt"}) << "the safety box's own composer";
}

TEST_F(DropFilesTest, AClosedNotesPageTakesNoDrop) {
    // deps.page still returns the controller after this, so the drop has to be refused because the
    // page is closed, not because there is none.
    controller->onClose();
    DropFileHelper::contentListDragDone(paths({"d.pdf"}), false, deps);
    DropFileHelper::contentBottomDragDone(paths({"d.pdf", "e.pdf"}), false, deps);
    EXPECT_TRUE(composer.files.isEmpty());
}

TEST_F(DropFilesTest, TheInlineEditPanelTakesOnlyPicturesOrOneVideo) {
    struct Case {
        QStringList names;
        bool added;
        QString toast;
    };
    const Case cases[] = {
        {{"a.jpg", "b.jpeg"}, true, ""},
        {{"clip.mp4"}, true, ""},
        {{"one.mp4", "two.avi"}, false, "不支持类型上传类型"},
        {{"clip.mp4", "a.jpg"}, false, "不支持类型上传类型"},
        {{"d.docx"}, false, "不支持类型上传类型"},
        {{"folder", "a.jpg"}, false, "不支持上传文件夹"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so the expected number of calls is 1 or 0 and never a
        // running total.
        RecordingEdit edit;
        toasts.calls.clear();
        DropFileHelper::editContentDragDone(paths(c.names), edit);
        EXPECT_EQ(edit.added.size(), c.added ? 1 : 0) << c.names.join(",").toStdString();
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(toasted(c.toast)) << c.names.join(",").toStdString();
        }
    }
}
