/*
 * Holds the state behind a link input: it offers clipboard text that names a known platform and
 * turns the entered text into an extraction request. The confirm step turns away empty or busy
 * input, passes a click guard and hands the helper a request whose callbacks report back here. The
 * busy flag follows those callbacks and is cleared with the result. The record of taken clipboard
 * texts is shared across the process, while the folder and busy flag belong to one instance.
 */
#include "sharing/link_collection_state.h"

#include <QPointer>

#include "foundation/debounce.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "sharing/get_video_voice_helper.h"

namespace vorlen::sharing {

namespace {

/// The texts taken from the clipboard into an input, for the life of the process.
QSet<QString>& processedClipboardCache() {
    // Keyed by the whole text, so the same link inside a different sentence counts as new. The set
    // has no lock, so callers must stay on one thread.
    static QSet<QString> cache;
    return cache;
}

}  // namespace

LinkCollectionState::LinkCollectionState(Deps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

const QStringList& LinkCollectionState::platformMarkers() {
    static const QStringList markers{
        // 抖音
        QStringLiteral("v.douyin.com"), QStringLiteral("www.douyin.com"), QStringLiteral("iesdouyin.com"),
        // 小红书
        QStringLiteral("xiaohongshu.com"), QStringLiteral("xhslink.com"),
        // 快手
        QStringLiteral("v.kuaishou.com"), QStringLiteral("www.kuaishou.com"), QStringLiteral("gifshow.com"),
        // WeChat official-account articles, 36氪 and 虎嗅网 articles
        QStringLiteral("mp.weixin.qq.com/s"), QStringLiteral("36kr.com/p"),
        QStringLiteral("huxiu.com/article"),
        // bilibili: the site and two short-link hosts
        QStringLiteral("bilibili.com"), QStringLiteral("b23.tv"), QStringLiteral("bili2233.cn"),
        // 微博: video, tv and article pages, then the plain host
        QStringLiteral("video.weibo.com"), QStringLiteral("weibo.com/tv"),
        QStringLiteral("weibo.com/ttarticle"), QStringLiteral("weibo.com"),
        // 知乎: short posts, column articles, questions
        QStringLiteral("zhihu.com/pin"), QStringLiteral("zhuanlan.zhihu.com/p"),
        QStringLiteral("zhihu.com/question"),
        // 头条: short posts and articles
        QStringLiteral("toutiao.com/w"), QStringLiteral("toutiao.com/article"),
        // 豆瓣, Ximalaya, 小宇宙 episodes
        QStringLiteral("douban.com"), QStringLiteral("ximalaya.com"), QStringLiteral("xima.tv"),
        QStringLiteral("xiaoyuzhoufm.com/episode")};
    return markers;
}

std::optional<QString> LinkCollectionState::takeClipboardLink(const QString& clipboardText) {
    if (clipboardText.isEmpty() || processedClipboardCache().contains(clipboardText)) {
        return std::nullopt;
    }
    // Markers are matched as case-sensitive substrings, and a hit gives back the whole text rather
    // than the link cut out of it. Text without a marker is not recorded and is scanned again next
    // time.
    for (const QString& marker : platformMarkers()) {
        if (clipboardText.contains(marker)) {
            processedClipboardCache().insert(clipboardText);
            return clipboardText;
        }
    }
    return std::nullopt;
}

void LinkCollectionState::setBusy(bool busy) {
    // Signalling real changes only lets the result callback clear a flag that setLoading may
    // already have cleared.
    if (_busy != busy) {
        _busy = busy;
        Q_EMIT busyChanged();
    }
}

void LinkCollectionState::confirm(const QString& text) {
    if (text.isEmpty()) {
        ToastUtil::showErrorToast(kEmptyInput);
        return;
    }
    if (_busy) {
        return;
    }
    // The extraction can outlive this object, so its callbacks test this pointer, which turns null
    // on destruction.
    QPointer<LinkCollectionState> self(this);
    auto start = [self, text, this] {
        if (!_deps.helper) {
            return;
        }
        ExtractRequest request;
        request.text = text;
        request.setLoading = [self](bool busy) {
            if (self) {
                self->setBusy(busy);
            }
        };
        request.isGetTag = false;
        request.folderId = _folderId;
        request.createTime = _deps.createTime;
        request.saveNoteCall = _deps.saveNoteCall;
        request.openerShown = [self] { return !self.isNull(); };
        // Copied out of the members so that an accepted task is still reported after this object
        // has gone. A later setOnAccepted() does not reach an extraction already started.
        const std::function<void()> accepted = _deps.onAccepted;
        request.resultCallback = [self, accepted](bool ok) {
            if (self) {
                self->setBusy(false);
            }
            if (ok && accepted) {
                accepted();
            }
        };
        (void)_deps.helper->extractVideo(std::move(request));
    };
    // The busy flag is raised by the extraction itself, so this guard handles quick repeated
    // clicks; a swallowed click yields no function to run.
    if (auto run = debouncerClick(std::move(start), kClickKey)) {
        (*run)();
    }
    SendPointManager::sendPointActionType(PointActionType::getVideo, _deps.client);
}

}  // namespace vorlen::sharing
