// The page controller's pull and sockets: the first load, the server's note pulls, the socket's
// subscription and its answers, the folder and tag lists and the network's recovery.
#include "notes/content_controller.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/db_manager.h"
#include "db/note_search_grams.h"
#include "db/offline/offline_data.h"
#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
#include "db/raw_store_access.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "notes/content_controller_notes.h"
#include "notes/content_data_utils.h"
#include "notes/pulled_page_store.h"
#include "notes/search/search_helper.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"
#include "sync/web_socket_data.h"

namespace vorlen::notes {

void ContentController::scheduleLocalReload() {
    QPointer<ContentController> self(this);
    ++_pendingLocalReloads;
    QTimer::singleShot(_deps.reloadDelayMs, this, [self] {
        if (self) {
            --self->_pendingLocalReloads;
            self->reloadFirstPageOffThread();
            self->dismissOverlay();
        }
    });
}

QCoro::Task<> ContentController::getNoteList(qint64 alignTime) {
    _lastPullFull = false;
    if (!_canPull) {
        co_return;
    }
    if (!online()) {
        _isPulling = false;
        if (_contentList.isEmpty()) {
            scheduleLocalReload();
        }
        dismissOverlay();
        co_return;
    }
    if (_isPulling) {
        if (_contentList.isEmpty()) {
            scheduleLocalReload();
        }
        dismissOverlay();
        co_return;
    }
    _isPulling = true;
    _canPull = false;
    QPointer<ContentController> self(this);
    std::optional<std::pair<QByteArray, QString>> answer;
    const quint64 sentAt = db::PullGuard::mark();
    if (_deps.api) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(_pullPage));
        query.addQueryItem(QStringLiteral("page_size"), QString::number(kPullPageSize));
        query.addQueryItem(QStringLiteral("pull_align_time"), QString::number(alignTime));
        answer = co_await _deps.api->getProtobufBytes(QStringLiteral("/v1/pull/block"), query);
    }
    if (!self) {
        co_return;
    }
    const PulledPage page =
        answer ? co_await PulledPageStore::store(answer->first, sentAt, this) : PulledPage{};
    if (!self) {
        co_return;
    }
    if (page.notes > 0) {
        const qint64 newAlign = page.maxUpdateTime;
        const bool full = page.notes >= kPullPageSize;
        if (page.stored) {
            // The notes it left come again from the next page's align time, as the service
            // now holds them.
            _pullAgain = _pullAgain || page.leftSome;
            // Only a stored page moves the pull on; a failed store is pulled again.
            _canPull = full;
            _lastPullFull = full;
            // The next page is asked from the stored align time, so it starts at page 1
            // again; page 2 from the new time would skip a page of notes. Only when the
            // time did not move (a full page of one update time) does the page advance.
            _pullPage = newAlign > alignTime ? 1 : _pullPage + 1;
            auto aligning = ContentDataUtils::storeUpdateTime(UploadMaxTimeType::block, newAlign);
            const bool aligned = co_await aligning;
            if (!self) {
                co_return;
            }
            if (!aligned) {
                // The notes are stored but the next page would be asked from the old time: the
                // pull stops here as on a failed store, and the next one asks this page again.
                _canPull = false;
                _lastPullFull = false;
                _pullStoreFailed = true;
            }
            if (alignTime == kFirstPullAlignTime) {
                rechPageTag();
            }
        } else {
            _pullStoreFailed = true;
        }
    }
    _isPulling = false;
    if (_contentList.isEmpty() || !_canPull) {
        scheduleLocalReload();
    }
    dismissOverlay();
}

QCoro::Task<> ContentController::initPageData(bool forceRefresh, bool isLoadShade) {
    const qint64 align = ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block);
    _pullStoreFailed = false;
    if (forceRefresh) {
        _pullPage = 1;
        _canPull = true;
    }
    if (isLoadShade && align == kFirstPullAlignTime && _deps.overlay) {
        _deps.overlay->show(QStringLiteral("正在加载..."));
    }
    QPointer<ContentController> self(this);
    _pullAgain = false;
    co_await getNoteList(align);
    // Keep pulling from the newly stored align time while pages come back full, and once more
    // after a page that left notes changed here meanwhile.
    bool again = false;
    while (self && !_closed && ((_lastPullFull && _canPull) || (_pullAgain && !again))) {
        if (!_lastPullFull || !_canPull) {
            again = true;
            _pullPage = 1;
            _canPull = true;
        }
        _pullAgain = false;
        co_await getNoteList(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block));
    }
    if (self && !_closed && _deps.backfillSkins) {
        _deps.backfillSkins(align);
    }
    if (self && !_closed && _deps.pullDiscovery) {
        _deps.pullDiscovery();
    }
}

void ContentController::setSyncing(bool on) {
    if (_isSyncing == on) {
        return;
    }
    _isSyncing = on;
    Q_EMIT isSyncingChanged();
}

QCoro::Task<> ContentController::onUpdateAppData() {
    LogUtils::e(QStringLiteral("onUpdateAppData"));
    QPointer<ContentController> self(this);
    if (_isPulling) {
        // The running pull stands for this one: the indicator only clears.
        QTimer::singleShot(500, this, [self] {
            if (self) {
                self->setSyncing(false);
            }
        });
        co_return;
    }
    co_await pullAppData();
    if (!self) {
        co_return;
    }
    co_await db::OfflineData::uploadNewData();
    if (self) {
        setSyncing(false);
    }
}

QCoro::Task<> ContentController::pullAppData() {
    if (_isPulling) {
        co_return;
    }
    _pullPage = 1;
    _canPull = true;
    QPointer<ContentController> self(this);
    co_await initFolderList();
    if (!self) {
        co_return;
    }
    // A filter change that came with the refresh (the sync-now press goes back to all notes)
    // reloads the list meanwhile, which clears the pull guard: the pull asked for is armed again.
    if (!_isPulling) {
        _pullPage = 1;
        _canPull = true;
    }
    initTagList();
    co_await initPageData(false, false);
}

void ContentController::catchUp() {
    if (_isPulling || _closed) {
        return;
    }
    _pullPage = 1;
    _canPull = true;
    initTagList();
    initPageData();
}

QCoro::Task<> ContentController::initFolderList() {
    if (_deps.folderPull && online()) {
        co_await _deps.folderPull->initFolders();
    }
}

void ContentController::listenerSocket() {
    if (!_deps.socket) {
        return;
    }
    QPointer<ContentController> self(this);
    _deps.socket->addIssueSubscribe(SocketIssueStatus::socketConnected, QStringLiteral("home"),
                                    [self](const SendResponseModel&) {
                                        if (self && !self->_closed) {
                                            LogUtils::d(QStringLiteral("ContentController 成功链接"));
                                            self->socketSuccess();
                                        }
                                    });
    _deps.socket->addIssueSubscribe(SocketIssueStatus::socketClosed, QStringLiteral("home"),
                                    [self](const SendResponseModel&) {
                                        if (self) {
                                            self->_isSubscribed = false;
                                        }
                                    });
}

QCoro::Task<> ContentController::socketSuccess() {
    QPointer<ContentController> self(this);
    if (_deps.api) {
        (void)ContentDataUtils::getUserInfo(*_deps.api);  // not awaited: the profile follows
    }
    if (_deps.pullOnConnect && !_isPulling) {
        _canPull = true;
        _pullPage = 1;
        initFolderList();
        initTagList();
        co_await getNoteList(ContentDataUtils::getLastUpdataTime(UploadMaxTimeType::block));
        if (!self) {
            co_return;
        }
        co_await db::OfflineData::uploadNewData();
        if (!self) {
            co_return;
        }
    }
    if (!_isSubscribed) {
        subscribeSocket();
    }
}

void ContentController::subscribeSocket() {
    if (!_deps.socket) {
        return;
    }
    SendRequestModel request;
    request.requestId = QStringLiteral("subscribed") + QString::number(QDateTime::currentMSecsSinceEpoch());
    request.event = QStringLiteral("subscribe");
    request.request = QString::fromUtf8(QJsonDocument(ContentBean{}.toJson()).toJson(QJsonDocument::Compact));
    QPointer<ContentController> self(this);
    SocketManagerUtil* socket = _deps.socket;
    socket->sendMessage(request.createTime(), [self, socket](const SendResponseModel& answer) {
        if (!self || answer.code != 200) {
            return;
        }
        socket->setConnectionHandle(answer.content.value_or(QString()));
        self->_isSubscribed = true;
        LogUtils::d(QStringLiteral("订阅成功！！！！！！！！！！！"));
    });
}

void ContentController::initTagList() {
    if (!_deps.tags) {
        return;
    }
    QPointer<ContentController> self(this);
    // The tag answer is taken as the complete list, so the pull always starts at its first page.
    _deps.tags->initTagList(1, [self] {
        if (self) {
            self->rechPageTag();
        }
    });
}

void ContentController::onNetRecover(bool recovered) {
    if (!recovered) {
        return;
    }
    _pullPage = 1;
    _canPull = true;
    initPageData();
}

}  // namespace vorlen::notes
