// The inline edit panel's media list: pictures or one video added by the picture button or a drop.
#include <QFileInfo>
#include <QPointer>

#include "foundation/toast_util.h"
#include "models/model_creator.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/media_files.h"

namespace vorlen::notes {

// The whole list is built before anything reaches _media. The first refusal leaves with an empty
// list, so a single bad file among several rejects the entire pick.
QCoro::Task<EditContentController::MediaValidation> EditContentController::validateAndCreateMediaList(
    QStringList paths) {
    MediaValidation out;
    const auto fail = [](QString message) {
        MediaValidation v;
        v.failure = std::move(message);
        return v;
    };
    // Counted once, before any suspension. With 15 shown and 4 picked, 19 exceeds 18 and no file
    // is looked at.
    const int shown = liveMediaCount();
    if (shown + paths.size() > kMaxMedia) {
        co_return fail(QStringLiteral("最多添加18张图片"));
    }
    QPointer<EditContentController> self(this);
    int images = 0;
    int videos = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            co_return fail(QStringLiteral("文件不存在: ") + path);
        }
        if (media_files::isImage(path)) {
            if (info.size() > media_files::kMaxImageBytes) {
                co_return fail(QStringLiteral("选择的图片有大于20MB，请重新选择"));
            }
            Media m = ModelCreator::CreateMedia(path, 1);
            m.path = path;
            m.size = info.size();
            out.media.append(m);
            ++images;
        } else if (media_files::isVideo(path)) {
            if (!_deps.frames) {
                co_return fail(QStringLiteral("提取视频缩略图失败"));
            }
            QCoro::Task<Result<QString>> extracting =
                _deps.frames->extractFirstFrame(path, media_files::extensionOf(path));
            const Result<QString> frame = co_await std::move(extracting);
            // The controller may be destroyed while the frame is being extracted. The next pass
            // would read _deps through it, so the coroutine has to stop here.
            if (!self) {
                co_return fail(QStringLiteral("提取视频缩略图失败"));
            }
            if (!frame.ok() || frame.value().isEmpty()) {
                co_return fail(QStringLiteral("提取视频缩略图失败"));
            }
            Media m = ModelCreator::CreateMedia(path, 1);
            m.path = path;
            m.size = info.size();
            m.type = QStringLiteral("video");
            m.locationThumbPath = frame.value();
            out.media.append(m);
            ++videos;
        } else {
            co_return fail(QStringLiteral("不支持的文件格式"));
        }
    }
    // The counts are complete only after the loop: one picture and one video give 1 and 1 and are
    // refused, three pictures give 3 and 0 and pass.
    if (images > 0 && videos > 0) {
        co_return fail(QStringLiteral("不能同时选择图片和视频，请重新选择"));
    }
    if (videos > 1) {
        co_return fail(QStringLiteral("视频只能上传一个，请重新选择"));
    }
    if (videos == 1 && shown > 0) {
        co_return fail(QStringLiteral("已有媒体文件，视频只能单独上传"));
    }
    out.video = videos == 1;
    co_return out;
}

QCoro::Task<std::optional<QString>> EditContentController::handlePicAndVideo(QStringList paths) {
    QPointer<EditContentController> self(this);
    QCoro::Task<MediaValidation> validating = validateAndCreateMediaList(std::move(paths));
    const MediaValidation v = co_await std::move(validating);
    // An empty answer here means that the controller is gone, not that items were added.
    if (!self) {
        co_return std::nullopt;
    }
    if (v.failure) {
        ToastUtil::showWaringToast(*v.failure);
        co_return v.failure;
    }
    // The check counted the shown pictures only, and so does the list's capacity: a pick that
    // passed is added whole (pictures marked for removal take no place).
    const int added = addMediaList(v.media);
    // A shortfall can come from an id already listed or from items added during the extraction.
    // Only a count of 0 ends as a refusal; a partial add warns and still goes on to the draft and
    // mediaChanged.
    if (added < v.media.size()) {
        const QString full = QStringLiteral("最多添加18张图片");
        ToastUtil::showWaringToast(full);
        if (added == 0) {
            co_return full;
        }
    }
    if (v.video) {
        _video = true;
    }
    setChanged(true);
    saveNoteDraft();
    Q_EMIT mediaChanged();
    co_return std::nullopt;
}

// Capacity is measured in live items: a list of 18 with 2 marked for removal starts at 16 and
// takes two more. A refused item ends the loop instead of being skipped, so the result is the
// length of the accepted prefix. Signals and the draft are left to the caller.
int EditContentController::addMediaList(const MediaList& items) {
    int added = 0;
    int live = liveMediaCount();
    for (const Media& m : items) {
        // An item without an id matches nothing, so only ids make duplicates; items appended
        // earlier in this same call are compared too.
        const bool listed =
            std::any_of(_media.cbegin(), _media.cend(), [&](const Media& o) { return o.id && o.id == m.id; });
        if (live >= kMaxMedia || listed) {
            break;
        }
        _media.append(m);
        ++added;
        ++live;
    }
    return added;
}

}  // namespace vorlen::notes
