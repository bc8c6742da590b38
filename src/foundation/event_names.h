#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <type_traits>

#include "foundation/event_bus.h"

namespace vorlen {

/// The payload of an event that carries none.
struct NoPayload {};

/// One event-bus name and the type of its payload. Every name the program uses is declared
/// below; a name never comes from outside input (a server's request id, a pushed field).
template <typename Payload>
struct BusEvent {
    const char* name;
    [[nodiscard]] QString key() const { return QString::fromLatin1(name); }
};

namespace bus {

/// Connectivity changed: true when the network is back.
inline constexpr BusEvent<bool> netRecover{"netRecover"};
/// The server refused the sign-in token; the session signs out.
inline constexpr BusEvent<NoPayload> tokenInvalid{"tokenInvalid"};
/// The signed-in user's name or avatar changed and was saved.
inline constexpr BusEvent<NoPayload> updataUserInfo{"updataUserInfo"};
/// The folder list was pulled (or reloaded after an import).
inline constexpr BusEvent<NoPayload> folderInitComplete{"folderInitComplete"};
/// A pushed book was stored: the book's JSON.
inline constexpr BusEvent<QJsonObject> bookInsert{"bookInsert"};
inline constexpr BusEvent<QJsonObject> bookUpdate{"bookUpdate"};
/// A pushed book was removed: its book id, its ISBN, or nothing.
inline constexpr BusEvent<QVariant> bookDelete{"bookDelete"};
/// The API answered with an upgrade notice: the notice's fields.
inline constexpr BusEvent<QVariantMap> httpUpdateVersion{"httpUpdateVersion"};
/// A note-store row changed: {"kind", "table", "rowId"}.
inline constexpr BusEvent<QVariantMap> dbDataChange{"dbDataChange"};
/// A note saved offline was sent: its id.
inline constexpr BusEvent<QString> offdataUpdataSuccess{"offdataUpdataSuccess"};
/// A note changed under the notes page: the note's server form (quote views refresh).
inline constexpr BusEvent<QJsonObject> relatePageUpdate{"relatePageUpdate"};
/// The server asks for the user questionnaire.
inline constexpr BusEvent<NoPayload> showUserPortrait{"showUserPortrait"};
/// The sync-now button or a finished import asks the notes page to pull.
inline constexpr BusEvent<NoPayload> updateAppData{"updateAppData"};

/// The left panel expands (true) or collapses (false).
inline constexpr BusEvent<bool> appLeftMenuExpand{"AppLeftMenuExpand"};
/// The assistant's switch on the notes page's top bar was pressed: its new state (true = open).
inline constexpr BusEvent<bool> appRightMenuExpand{"AppRightMenuExpand"};
/// The notes page's top bar was laid out 400 px wide or less (always false).
inline constexpr BusEvent<bool> appDragWindowSize{"AppDragWindowSize"};
/// The window was resized while the notes page's top bar is narrow: the window width.
inline constexpr BusEvent<double> appChangeWindowSize{"appChangeWindowSize"};

/// A call from another window: {"call": {"method", "arguments"}, "fromWindowId"}.
inline constexpr BusEvent<QVariantMap> multiWindowManager{"multiWindowManager"};
/// Control+F outside a focused editor: the notes page's search field takes the focus.
inline constexpr BusEvent<NoPayload> quickSearch{"quickSearch"};
/// A pointer press anywhere in the main window: an open search filter panel closes unless the
/// press was inside it.
inline constexpr BusEvent<NoPayload> appCloseSearchLimitDialog{"appCloseSearchLimitDialog"};
/// The left panel was expanded or collapsed: the list sub-menu recomputes its scroll buttons.
inline constexpr BusEvent<NoPayload> updateSubmenuScrollButtons{"update_submenu_scroll_buttons"};

/// The main window came back to the foreground (resumed).
inline constexpr BusEvent<NoPayload> appOnResume{"appOnResume"};
/// A display switch of the client system configuration changed.
inline constexpr BusEvent<NoPayload> systemConfigUp{"systemConfigUp"};
/// The installer download's progress: bytes received divided by the total.
inline constexpr BusEvent<double> sysUpdata{"sysUpdata"};
/// Starting the installer failed: the progress dialog closes.
inline constexpr BusEvent<NoPayload> updatapError{"updatapError"};

/// The transfer progress of one note's media, from 0 to 1: one name for each of our own note ids.
/// Its prefix holds a ':' that no fixed name has, so no id ever makes a fixed name.
[[nodiscard]] inline QString uploadProgress(const QString& uniqueId) {
    return QStringLiteral("uploadProgress:") + uniqueId;
}

}  // namespace bus

template <typename Payload>
void emitEvent(const BusEvent<Payload>& event, const std::type_identity_t<Payload>& payload,
               EventBus& bus = eventBus()) {
    bus.emit(event.key(), QVariant::fromValue(payload));
}

inline void emitEvent(const BusEvent<NoPayload>& event, EventBus& bus = eventBus()) {
    bus.emit(event.key());
}

/// Listens to `event` until `context` is destroyed (or `off` with the returned id).
template <typename Payload>
EventBus::ListenerId onEvent(const BusEvent<Payload>& event, QObject* context,
                             std::type_identity_t<std::function<void(const Payload&)>> listener,
                             EventBus& bus = eventBus()) {
    return bus.on(event.key(), context,
                  [listener = std::move(listener)](const QVariant& v) { listener(v.value<Payload>()); });
}

inline EventBus::ListenerId onEvent(const BusEvent<NoPayload>& event, QObject* context,
                                    std::function<void()> listener, EventBus& bus = eventBus()) {
    return bus.on(event.key(), context, [listener = std::move(listener)](const QVariant&) { listener(); });
}

template <typename Payload>
void offEvent(const BusEvent<Payload>& event, EventBus::ListenerId id, EventBus& bus = eventBus()) {
    bus.off(event.key(), id);
}

}  // namespace vorlen
