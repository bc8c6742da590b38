// The detail controller's mind map: the look-up when the view opens or the tab is chosen, the
// generation the user asks for, the polls while the server works, and node title edits. A
// revision number decides which of competing requests may still change the state.
#include <QJsonDocument>

#include <algorithm>
#include <memory>

#include "detail/mind_map_service.h"
#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/config/app_config_manager.h"
#include "foundation/http/cancel_token.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::detail {
namespace {

/// One read of the map within the time left; `timedOut` when the caller's deadline ended it.
struct MindMapAnswer {
    // Empty after a failure or a timeout, so callers test `timedOut` first and read `code` and
    // `message` only when neither data nor a timeout came back.
    std::optional<QJsonValue> data;
    int code = 0;
    QString message;
    bool timedOut = false;
};

// Races one request against a timer set to the time left. The timer marks the answer as timed out
// and cancels the token handed to the request; the caller must pass a positive `remainingMs`,
// which both polling loops check beforehand.
QCoro::Task<MindMapAnswer> askWithin(MindMapService* service, Clock* clock, QString uniqueId,
                                     qint64 remainingMs, int checkExistOnly, int isRegenerate) {
    // Shared ownership, because the timer and the failure callback both write into the answer and
    // each keeps it alive through its own capture.
    auto answer = std::make_shared<MindMapAnswer>();
    auto token = std::make_unique<CancelToken>();
    QPointer<CancelToken> guard(token.get());
    const Clock::TimerId timer = clock->schedule(remainingMs, token.get(), [answer, guard] {
        answer->timedOut = true;
        if (guard) {
            guard->cancel();
        }
    });
    FailCallback fail = [answer](int code, const QString& message) {
        answer->code = code;
        answer->message = message;
    };
    // The cap keeps the narrowing to int in range: with 42000 ms left the request gets 42000, and
    // it can never get more than 180000.
    const int receiveMs =
        static_cast<int>(std::min<qint64>(remainingMs, NoteDetailLogic::kMindMapDeadlineMs));
    auto asking = service->fetchMindMapTree(uniqueId, std::move(fail), receiveMs, checkExistOnly,
                                            isRegenerate, token.get());
    answer->data = co_await asking;
    clock->cancel(timer);
    // Data that arrived although the timer had already fired is dropped, so a timed-out answer
    // never carries a tree.
    if (answer->timedOut) {
        answer->data.reset();
    }
    co_return *answer;
}

// Kept out of the coroutines: GCC 12 miscompiles conditional expressions with temporaries there.
QString messageOr(const QString& message, const char* fallback) {
    return message.isEmpty() ? QString::fromUtf8(fallback) : message;
}

// Prefers the id in the loaded note and uses the fallback when there is no note or its id is unset
// or empty. The result can still be empty, which each caller checks before sending anything.
QString noteIdOf(const std::optional<ContentBean>& note, const QString& fallback) {
    if (note && note->unique_id && !note->unique_id->isEmpty()) {
        return *note->unique_id;
    }
    return fallback;
}

// Codes that mean the server is still working, not that it failed: both loops wait 5 s and ask
// again on them.
bool isGeneratingCode(int code) {
    return code == 100000 || code == 400027;
}

}  // namespace

// Creates the service on first use and keeps it for the controller's lifetime. It dereferences
// `_deps.api`, which therefore must be set by then.
MindMapService& NoteDetailLogic::mindMapService() {
    if (!_mindMapService) {
        _mindMapService = std::make_unique<MindMapService>(*_deps.api, clock());
    }
    return *_mindMapService;
}

// Sets all four fields before the signal, so a slot never sees a new status beside an old message
// or tree. The root is taken by value, which lets callers pass `_mindMapRoot` itself to keep the
// present tree. `_mindMapGenerating` is not touched here; `generateMindMap` handles it.
void NoteDetailLogic::setMindMapState(MindMapLocalStatus status, std::shared_ptr<const MindMapTreeNode> root,
                                      QString message, std::optional<MindMapFailureSource> source) {
    _mindMapStatus = status;
    _mindMapRoot = std::move(root);
    _mindMapError = std::move(message);
    _mindMapSource = source;
    Q_EMIT mindMapChanged();
}

void NoteDetailLogic::setMindMapGraphActive(bool on) {
    if (_mindMapGraphActive != on) {
        _mindMapGraphActive = on;
        Q_EMIT mindMapGraphActiveChanged(on);
    }
}

bool NoteDetailLogic::canGenerateMindMapByContent() const {
    // Used when no configuration is loaded or it lacks the phone section.
    qint64 threshold = 100;
    if (const auto& config = AppConfigManager::instance().config(); config && config->phoneSystemConfig) {
        threshold = config->phoneSystemConfig->mindMapWordNumber;
    }
    // Without a note the length counts as 0, so the check passes only if the configured threshold
    // is 0 or lower.
    if (!_note) {
        return 0 >= threshold;
    }
    // Joins the text and tag items, each trimmed on its own, so spaces and line breaks at the
    // edges of an item do not add to the length.
    QString ops;
    if (_note->content) {
        for (const ContentItem& item : *_note->content) {
            if (item.attributes.type == ElementType::text || item.attributes.type == ElementType::tag) {
                ops += item.insert.value_or(QString()).trimmed();
            }
        }
    }
    std::vector<std::optional<QString>> texts{ops, _note->voiceConvertText, std::nullopt};
    texts.emplace_back(_transcript ? std::optional<QString>(_transcript->plainText()) : std::nullopt);
    texts.emplace_back(_mediaDetail ? _mediaDetail->introduction : std::nullopt);
    return resolveMindMapContentLength(_note->numberOfWords, texts) >= threshold;
}

QCoro::Task<> NoteDetailLogic::ensureMindMapDisplayed(bool force) {
    if (_disposed) {
        co_return;
    }
    // A generation in progress takes precedence: no look-up starts even with `force`, and only a
    // status that drifted away is put back to generating.
    if (_mindMapGenerating) {
        if (_mindMapStatus != MindMapLocalStatus::generating) {
            _mindMapStatus = MindMapLocalStatus::generating;
            Q_EMIT mindMapChanged();
        }
        co_return;
    }
    // A held tree or a pending look-up satisfies an unforced call. A forced call goes on and
    // replaces the pending one.
    if (!force && (_mindMapRoot || _mindMapDisplayFuture)) {
        co_return;
    }
    // Makes older requests stale. If look-up 4 is waiting when a forced call takes number 5, the
    // answer to 4 finds 4 != 5 and changes nothing.
    const int revision = ++_mindMapRevision;
    _mindMapDisplayFuture = revision;
    QPointer<NoteDetailLogic> self(this);
    auto lookup = lookUpMindMap(force, revision);
    co_await lookup;
    // Clears the marker only if it is still this call's own; a newer look-up may have stored its
    // revision there during the wait.
    if (self && self->_mindMapDisplayFuture == revision) {
        self->_mindMapDisplayFuture.reset();
    }
}

// Asks with `checkExistOnly` 1 and polls until there is a tree, a final code or the deadline.
// `force` changes only how an error answer is shown.
QCoro::Task<> NoteDetailLogic::lookUpMindMap(bool force, int revision) {
    QPointer<NoteDetailLogic> self(this);
    const QString uid = noteIdOf(_note, _noteUniqueId);
    if (uid.isEmpty()) {
        setMindMapState(MindMapLocalStatus::failed, _mindMapRoot, QStringLiteral("笔记信息异常"),
                        MindMapFailureSource::passiveLookup);
        co_return;
    }
    Clock* clk = &clock();
    MindMapService* service = &mindMapService();
    // One deadline covers all rounds together. If the first request takes 2000 ms and the pause
    // 5000 ms, the second request gets 173000 ms. The monotonic clock keeps changes to the system
    // time out of this.
    const qint64 deadline = clk->monotonicMs() + kMindMapDeadlineMs;
    for (;;) {
        const qint64 remaining = deadline - clk->monotonicMs();
        if (remaining < 1) {
            break;
        }
        auto asking = askWithin(service, clk, uid, remaining, 1, 0);
        const MindMapAnswer answer = co_await asking;
        // Needed after each wait: the controller may have been destroyed, closed or given a newer
        // request meanwhile. `self` must be tested first, since the other two tests read members.
        if (!self || _disposed || revision != _mindMapRevision) {
            co_return;
        }
        if (answer.timedOut) {
            break;
        }
        if (!answer.data) {
            if (isGeneratingCode(answer.code)) {
                // The status turns to generating while `_mindMapGenerating` stays false, so the
                // user can still start a generation, whose new revision ends this loop.
                setMindMapState(MindMapLocalStatus::generating, nullptr, QString(), std::nullopt);
                co_await sleepFor(*clk, kMindMapPollMs, this);
                if (!self || _disposed || revision != _mindMapRevision) {
                    co_return;
                }
                continue;
            }
            if (answer.code == 400026) {
                setMindMapState(MindMapLocalStatus::notStarted, nullptr, QString(), std::nullopt);
                co_return;
            }
            LogUtils::w(QStringLiteral("ensureMindMapDisplayed api: ") + QString::number(answer.code) +
                        QStringLiteral(" ") + answer.message);
            // A forced look-up shows the failure and keeps the tree held so far. An unforced one
            // falls back to not started, but still records the look-up as the source, so that a
            // retry repeats it.
            if (force) {
                setMindMapState(MindMapLocalStatus::failed, _mindMapRoot,
                                messageOr(answer.message, "加载失败，请重试"),
                                MindMapFailureSource::passiveLookup);
            } else {
                setMindMapState(MindMapLocalStatus::notStarted, nullptr, answer.message,
                                MindMapFailureSource::passiveLookup);
            }
            co_return;
        }
        std::optional<MindMapTreeNode> tree = MindMapTreeNodeMapper::fromRemoteData(*answer.data);
        // Unreadable data does not discard a tree that is already held, whereas the timeout below
        // clears it.
        if (!tree) {
            setMindMapState(MindMapLocalStatus::failed, _mindMapRoot, QStringLiteral("导图数据解析失败"),
                            MindMapFailureSource::passiveLookup);
        } else {
            setMindMapState(MindMapLocalStatus::success,
                            std::make_shared<const MindMapTreeNode>(std::move(*tree)), QString(),
                            std::nullopt);
        }
        co_return;
    }
    setMindMapState(MindMapLocalStatus::failed, nullptr, QStringLiteral("查询思维导图超时"),
                    MindMapFailureSource::passiveLookup);
}

QCoro::Task<> NoteDetailLogic::generateMindMap(bool regenerate) {
    if (_disposed) {
        co_return;
    }
    if (_mindMapGenerating) {
        ToastUtil::showToast(QStringLiteral("生成进行中"));
        co_return;
    }
    // Only a first generation is checked for enough content; a regeneration skips the check.
    if (!regenerate && !canGenerateMindMapByContent()) {
        setMindMapState(MindMapLocalStatus::notStarted, nullptr, QString(), std::nullopt);
        ToastUtil::showToast(QStringLiteral("笔记正文不足以生成思维导图"));
        co_return;
    }
    // Takes over from any look-up still polling: its next revision check fails, and dropping the
    // marker means it no longer counts as pending.
    const int revision = ++_mindMapRevision;
    _mindMapDisplayFuture.reset();
    resetMindMapGraphInteraction();
    // Set before the state change, whose signal lets slots read the flag at once.
    _mindMapGenerating = true;
    setMindMapState(MindMapLocalStatus::generating, nullptr, QString(), std::nullopt);
    QPointer<NoteDetailLogic> self(this);
    auto running = runMindMapGeneration(regenerate, revision);
    co_await running;
    // The final state was signalled while the flag was still true, so views need this second
    // signal to learn that the generation has ended.
    if (self && !self->_disposed && revision == self->_mindMapRevision) {
        self->_mindMapGenerating = false;
        Q_EMIT self->mindMapChanged();
    }
}

// Asks with `checkExistOnly` 0 and shares one deadline among all its polls. The caller has already
// cleared the tree and shown the generating state, so the polls leave the state alone.
QCoro::Task<> NoteDetailLogic::runMindMapGeneration(bool regenerate, int revision) {
    QPointer<NoteDetailLogic> self(this);
    const QString uid = noteIdOf(_note, _noteUniqueId);
    if (uid.isEmpty()) {
        setMindMapState(MindMapLocalStatus::failed, nullptr, QStringLiteral("笔记信息异常"),
                        MindMapFailureSource::generation);
        co_return;
    }
    Clock* clk = &clock();
    MindMapService* service = &mindMapService();
    const qint64 start = clk->monotonicMs();
    const qint64 deadline = start + kMindMapDeadlineMs;
    bool regenerateFlag = regenerate;
    for (;;) {
        const qint64 remaining = deadline - clk->monotonicMs();
        if (remaining < 1) {
            break;
        }
        auto asking = askWithin(service, clk, uid, remaining, 0, regenerateFlag ? 1 : 0);
        const MindMapAnswer answer = co_await asking;
        if (!self || _disposed || revision != _mindMapRevision) {
            co_return;
        }
        if (answer.timedOut) {
            break;
        }
        if (!answer.data) {
            if (isGeneratingCode(answer.code)) {
                co_await sleepFor(*clk, kMindMapPollMs, this);
                if (!self || _disposed || revision != _mindMapRevision) {
                    co_return;
                }
                regenerateFlag = false;  // only the first ask regenerates
                continue;
            }
            if (answer.code == 400026) {
                setMindMapState(MindMapLocalStatus::notStarted, nullptr, QString(), std::nullopt);
                co_return;
            }
            LogUtils::w(QStringLiteral("generateMindMap api: ") + QString::number(answer.code) +
                        QStringLiteral(" ") + answer.message);
            setMindMapState(MindMapLocalStatus::failed, nullptr,
                            messageOr(answer.message, "生成失败，请重试"), MindMapFailureSource::generation);
            co_return;
        }
        std::optional<MindMapTreeNode> tree = MindMapTreeNodeMapper::fromRemoteData(*answer.data);
        if (!tree) {
            setMindMapState(MindMapLocalStatus::failed, nullptr, QStringLiteral("导图数据解析失败"),
                            MindMapFailureSource::generation);
            co_return;
        }
        // A quick answer still shows the waiting view a moment, so that it does not flash.
        const qint64 elapsed = clk->monotonicMs() - start;
        // With the tree ready after 150 ms, this waits another 250 ms; after 400 ms or more it
        // does not wait. Failures are shown without this delay.
        if (elapsed < kMindMapMinGeneratingMs) {
            co_await sleepFor(*clk, kMindMapMinGeneratingMs - elapsed, this);
            if (!self || _disposed || revision != _mindMapRevision) {
                co_return;
            }
        }
        setMindMapState(MindMapLocalStatus::success,
                        std::make_shared<const MindMapTreeNode>(std::move(*tree)), QString(), std::nullopt);
        co_return;
    }
    setMindMapState(MindMapLocalStatus::failed, nullptr, QStringLiteral("生成超时，请重试"),
                    MindMapFailureSource::generation);
}

QCoro::Task<> NoteDetailLogic::regenerateMindMap() {
    // With no tree held this is an ordinary first generation, including its content check.
    auto running = generateMindMap(_mindMapRoot != nullptr);
    co_await running;
}

QCoro::Task<> NoteDetailLogic::retryMindMap() {
    // Every other source, none included, leads to a generation without the regenerate flag, so the
    // content check applies again.
    if (_mindMapSource == MindMapFailureSource::passiveLookup) {
        auto lookup = ensureMindMapDisplayed(true);
        co_await lookup;
    } else {
        auto running = generateMindMap(false);
        co_await running;
    }
}

// Returns nothing on success, and also when the controller went away during the request. Both
// parameters are copies because the coroutine still uses them after it suspends.
QCoro::Task<std::optional<QString>> NoteDetailLogic::editMindMapNode(MindMapTreeNode node, QString title) {
    const QString uid = noteIdOf(_note, _noteUniqueId);
    if (uid.isEmpty() || !_mindMapRoot) {
        co_return QStringLiteral("导图数据异常，请刷新后重试");
    }
    QPointer<NoteDetailLogic> self(this);
    auto sending = mindMapService().editMindMapNode(uid, node.id, node.title, title);
    const std::optional<QString> failure = co_await sending;
    // A refused edit leaves the tree and the revision as they were.
    if (failure) {
        co_return failure;
    }
    if (!self) {
        co_return std::nullopt;
    }
    // A look-up sent before the edit may still bring the old title; the new revision makes its
    // answer stale.
    ++_mindMapRevision;
    _mindMapDisplayFuture.reset();
    if (_disposed) {
        co_return std::nullopt;
    }
    // Tested again because the tree may have been cleared or replaced during the request.
    if (_mindMapRoot) {
        MindMapNodeTitleUpdate update = replaceMindMapNodeTitle(*_mindMapRoot, node.id, title);
        // The local tree is patched only when exactly one node matched. With zero or several
        // matches it stays as it is, and a forced look-up fetches the server's tree.
        if (update.matchCount == 1) {
            _mindMapRoot = std::make_shared<const MindMapTreeNode>(std::move(update.root));
            Q_EMIT mindMapChanged();
            co_return std::nullopt;
        }
    }
    (void)ensureMindMapDisplayed(true);
    co_return QStringLiteral("导图数据已更新，请刷新后查看");
}

}  // namespace vorlen::detail
