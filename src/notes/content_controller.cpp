/*
 * Connects the notes page controller to the rest of the window and takes the connections down
 * again. The constructor prepares the server search with its local fallback; onInit subscribes to
 * the bus, the socket, the pushed data and the player before it starts the first pull, and onClose
 * cuts the connections recorded on the way. The folder section's adapter at the end forwards its
 * calls to the page it holds by reference, so the page must outlive it.
 */
#include "notes/content_controller.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/folder/folder_node.h"
#include "db/proto/proto_codec.h"
#include "db/raw_store_access.h"
#include "editor/media_hosts.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/local_log.h"
#include "notes/content_controller_notes.h"
#include "notes/search/search_helper.h"
#include "sync/centrifuge_manager.h"
#include "sync/socket_manager_util.h"
#include "sync/web_socket_data.h"

namespace vorlen::notes {

ContentController::ContentController(ContentControllerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    connect(this, &ContentController::contentListChanged, this, [this] { ++_listChanges; });
    if (_deps.search) {
        // The callback checks a guarded pointer, so a call after the controller is gone yields an
        // empty page instead of touching freed memory.
        QPointer<ContentController> self(this);
        // Page 1 with no server note: the local query with the same text and conditions.
        _onlineSearch = std::make_unique<OnlineSearch>(*_deps.search, [self] {
            if (!self) {
                return QList<ContentBean>();
            }
            // Server counts by type do not describe a local list, so they are dropped and a
            // recount without them is requested.
            self->_searchStats.reset();
            self->updateSubMenuCounts();
            return self->queryLocalPage();
        });
    }
}

// Defined here because the header only forward-declares OnlineSearch, and the unique_ptr needs the
// complete type to delete it.
ContentController::~ContentController() = default;

bool ContentController::online() const {
    return _deps.online ? _deps.online() : ConnectivityManager::getInstance().isConnected();
}

void ContentController::dismissOverlay() {
    if (_deps.overlay) {
        _deps.overlay->dismiss();
    }
}

void ContentController::onInit() {
    // Each listener id is kept with its event key, the pair onClose needs to remove it.
    _busListeners.append({bus::netRecover.key(),
                          onEvent(bus::netRecover, this, [this](const bool& on) { onNetRecover(on); })});
    _busListeners.append(
        {bus::updateAppData.key(), onEvent(bus::updateAppData, this, [this] { onUpdateAppData(); })});
    _busListeners.append(
        {bus::offdataUpdataSuccess.key(),
         onEvent(bus::offdataUpdataSuccess, this, [this](const QString& id) { offDataUpdateSuccess(id); })});
    listenerSocket();
    for (QObject* stream : {_deps.pushes, _deps.notify}) {
        if (stream) {
            listenTo(stream);
        }
    }
    if (_deps.audio) {
        _audioStates = connect(_deps.audio, &editor::AudioPlayback::audioStateChanged, this,
                               &ContentController::onAudioStateChanged);
    }
    // The task is not awaited: onInit returns without waiting for the pull to end.
    initPageData(false, true);
}

// The signal is chosen by the object's real type; an object of neither type is ignored. Passing
// the same stream twice would deliver its data twice.
void ContentController::listenTo(QObject* stream) {
    if (auto* data = qobject_cast<WebSocketData*>(stream)) {
        _streams.append(
            connect(data, &WebSocketData::dataStream, this, &ContentController::handleReceivedData));
    } else if (auto* notify = qobject_cast<CentrifugeManager*>(stream)) {
        _streams.append(
            connect(notify, &CentrifugeManager::dataStream, this, &ContentController::handleReceivedData));
    }
}

void ContentController::offDataUpdateSuccess(const QString& uniqueId) {
    updateItemsFromDB({uniqueId});
}

void ContentController::onClose() {
    for (const auto& c : std::as_const(_streams)) {
        disconnect(c);
    }
    _streams.clear();
    for (const auto& [name, id] : std::as_const(_busListeners)) {
        eventBus().off(name, id);
    }
    _busListeners.clear();
    // Without a player this connection was never made, and disconnecting it does nothing.
    disconnect(_audioStates);
    _closed = true;
}

// ---- the folder section's view of the page ----

qint64 ContentFolderNotes::folderFilterId() const {
    // Gives 0 when no folder is chosen or its id is below 1.
    return _page.getCurrentFolderId();
}

bool ContentFolderNotes::shouldFilterByFolder() const {
    return _page.shouldFilterByFolder();
}

void ContentFolderNotes::filterByFolder(const db::FolderItem& item) {
    _page.filterByFolder(FolderFilter{item.id, item.name});
}

void ContentFolderNotes::showAllNotes() {
    _page.itemCallBack(ElementEvent::mainBtn);
}

void ContentFolderNotes::updateHeaderTitle() {
    _page.updateHeaderTitle();
}

void ContentFolderNotes::onRefresh() {
    (void)_page.onRefresh();
}

void ContentFolderNotes::updateItemsFromDB(const QStringList& uniqueIds) {
    _page.updateItemsFromDB(uniqueIds);
}

}  // namespace vorlen::notes
