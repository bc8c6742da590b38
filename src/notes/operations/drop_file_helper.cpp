/*
 * Decides what becomes of paths dropped on the note list, the composer or the inline edit panel.
 * The composer and edit handlers first sort the whole drop with a shared classification and stop
 * at a folder, while the list handler takes the paths one by one and passes over folders. Paths
 * bound for file notes go out only once the type-filter step has succeeded. Nothing is kept
 * between calls: the ports passed in do the work, and a standard exception thrown on the way ends
 * as a log entry and an error toast.
 */
#include "notes/operations/drop_file_helper.h"

#include <QFileInfo>

#include <exception>

#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "notes/content_controller.h"
#include "notes/operations/note_action_ports.h"

namespace vorlen::notes {

namespace {

const QString kFolderRefused = QStringLiteral("不支持上传文件夹");
const QString kDropError = QStringLiteral("拖拽上传出错，请重试");

// Without a dot the whole path comes back, so callers have to test for one themselves.
QString extensionOf(const QString& path) {
    const int dot = path.lastIndexOf(u'.');
    return (dot < 0 ? path : path.mid(dot + 1)).toLower();
}

}  // namespace

bool DropFileHelper::isImagePath(const QString& path) {
    static const QStringList kImages{"jpg", "jpeg", "png", "gif", "webp"};
    // The dot test matters because extensionOf("jpg") is "jpg": a bare file name without an
    // extension would otherwise pass as a picture. "a/Photo.JPG" matches through its lower-cased
    // "jpg".
    return path.contains(u'.') && kImages.contains(extensionOf(path));
}

bool DropFileHelper::isVideoPath(const QString& path) {
    static const QStringList kVideos{"mp4", "avi", "mkv", "mov", "wmv", "flv"};
    return path.contains(u'.') && kVideos.contains(extensionOf(path));
}

DropClassification DropFileHelper::classify(const QStringList& paths) {
    DropClassification c;
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            // A folder outranks the rest. Returning here leaves the other flags as the earlier
            // paths set them, so callers must test hasFolder first.
            c.hasFolder = true;
            return c;
        }
        if (isImagePath(path)) {
            continue;
        }
        if (isVideoPath(path)) {
            // The size of the whole drop decides: {"a.mp4"} sets singleVideo, while {"a.mp4",
            // "b.jpg"} sets holdsFiles.
            if (paths.size() == 1) {
                c.singleVideo = true;
            } else {
                c.holdsFiles = true;
            }
            continue;
        }
        c.holdsFiles = true;
    }
    // Pictures alone leave all three flags false.
    return c;
}

bool DropFileHelper::clearTypeFilter(bool safetyBox, const DropDeps& deps) {
    // The safety box counts as cleared even when no callback is set; the notes page, by contrast,
    // has to exist and be open, or the caller drops nothing.
    if (safetyBox) {
        if (deps.clearSafetyBoxFilter) {
            deps.clearSafetyBoxFilter();
        }
        return true;
    }
    ContentController* page = deps.page ? deps.page() : nullptr;
    if (!page || page->isClosed()) {
        return false;
    }
    page->subMenuCallBack(std::nullopt);
    return true;
}

void DropFileHelper::contentListDragDone(const QStringList& paths, bool safetyBox, const DropDeps& deps) {
    if (paths.isEmpty()) {
        LogUtils::d(QStringLiteral("没有拖拽任何文件或文件夹"));
        return;
    }
    try {
        if (!clearTypeFilter(safetyBox, deps)) {
            return;
        }
        FileNotePort* composer = safetyBox        ? deps.safetyBoxComposer
                                 : deps.fileNotes ? deps.fileNotes
                                                  : deps.composer;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            // Checked per path, so a folder among files does not stop the files after it.
            if (info.isDir()) {
                ToastUtil::showTopToast(kFolderRefused, ToastUtil::kWarningIcon);
            } else if (info.isFile() && composer) {
                composer->handleFileSelect(path);
            } else {
                LogUtils::d(QStringLiteral("未知类型: ") + path);
            }
        }
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("拖拽上传出错: ") + QString::fromUtf8(e.what()));
        ToastUtil::showErrorToast(kDropError);
    }
}

void DropFileHelper::contentBottomDragDone(const QStringList& paths, bool safetyBox, const DropDeps& deps) {
    if (paths.isEmpty()) {
        LogUtils::d(QStringLiteral("没有拖拽任何文件"));
        return;
    }
    try {
        const DropClassification c = classify(paths);
        if (c.hasFolder) {
            ToastUtil::showErrorToast(kFolderRefused);
            return;
        }
        ComposerDropPort* composer = safetyBox ? deps.safetyBoxComposer : deps.composer;
        if (!composer) {
            return;
        }
        // One unsuitable path turns the whole drop into file notes: {"a.jpg", "b.pdf"} gives two
        // handleFileSelect calls and no picked media.
        if (c.holdsFiles) {
            if (!clearTypeFilter(safetyBox, deps)) {
                return;
            }
            for (const QString& path : paths) {
                composer->handleFileSelect(path);
            }
            return;
        }
        // Only pictures or exactly one video get this far, and the type filter stays untouched.
        handleSmartMediaDrop(*composer, paths);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("拖拽上传出错: ") + QString::fromUtf8(e.what()));
        ToastUtil::showErrorToast(kDropError);
    }
}

void DropFileHelper::handleSmartMediaDrop(ComposerDropPort& composer, const QStringList& paths) {
    const Result<PickedMedia> added = composer.addMediaFiles(paths);
    if (!added.ok()) {
        ToastUtil::showWaringToast(added.error().message);
        return;
    }
    if (added.value() == PickedMedia::video) {
        // A video passes the classification only when it is the sole path, so the first path is
        // that video.
        composer.setPickedVideo(paths.first());
    }
    composer.rebuild();
}

void DropFileHelper::editContentDragDone(const QStringList& paths, EditDropPort& edit) {
    if (paths.isEmpty()) {
        LogUtils::d(QStringLiteral("没有拖拽任何文件"));
        return;
    }
    try {
        const DropClassification c = classify(paths);
        if (c.hasFolder) {
            ToastUtil::showErrorToast(kFolderRefused);
            return;
        }
        // Two videos, or a video with a picture, are refused here too.
        if (c.holdsFiles) {
            ToastUtil::showErrorToast(QStringLiteral("不支持类型上传类型"));
            return;
        }
        edit.handlePicAndVideo(paths);
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("拖拽上传出错: ") + QString::fromUtf8(e.what()));
        ToastUtil::showErrorToast(kDropError);
    }
}

}  // namespace vorlen::notes
