#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "editor/media_hosts.h"

namespace vorlen {

class EventBus;

enum class MultiWindowMethodType { onReceived, onSend };

/// The addressed window; its position is the window id.
enum class WindowType { main = 0, miniInput = 1 };

enum class MultiWindowActionType {
    none,
    sendMainInputText,
    sendMainPhotoViewReady,
    sendSubWindowActivate,
    sendPhotoViewImageData,
    sendMiniInputTagListData,
    sendMainPopulateActiveNoteList,
    sendMiniInputPopulateActiveNoteListData,
    sendMiniInputAppStorageData,
    sendMainCopyImageFromPreview,
    sendMainSaveImageAsFromPreview,
};

[[nodiscard]] QString multiWindowActionName(MultiWindowActionType type);
/// The action of that name; `none` for "" or an unknown name.
[[nodiscard]] MultiWindowActionType getWindowActionTypeWithName(const QString& name);
[[nodiscard]] QString multiWindowMethodName(MultiWindowMethodType type);

/// One shell message between windows.
struct MultiWindowActionParams {
    MultiWindowMethodType methodType = MultiWindowMethodType::onReceived;
    WindowType windowType = WindowType::main;
    MultiWindowActionType actionType = MultiWindowActionType::none;
    QJsonObject data;

    /// {"action": the action's name, then every entry of `data`; a "data" entry named "action"
    /// replaces the name}.
    [[nodiscard]] QJsonObject toJson() const;
};

/// Takes the dictation calls of other windows; says whether it took the call.
class VoiceInputBroker {
public:
    virtual ~VoiceInputBroker() = default;
    virtual bool handleMethodCall(const QVariantMap& call, qint64 fromWindowId) = 0;
    /// Ends the dictation that window owns (it closed or saved).
    virtual void stopForWindow(qint64 windowId) { Q_UNUSED(windowId); }
};

/// The long-note window manager's side of window calls (declared where the manager can see it).
using LongNoteCallReceiver = editor::LongNoteCallReceiver;

/// Where this process receives window calls and hands them on, and how the shell's own messages
/// are addressed: first the "multiWindowManager" event, then the dictation broker, then, when
/// the broker did not take the call, the long-note receiver. Each stage is contained: a throwing
/// one is logged and the next still runs.
class MultiWindowManager final : public QObject {
    Q_OBJECT

public:
    explicit MultiWindowManager(EventBus& bus, QObject* parent = nullptr);

    void setVoiceInputBroker(VoiceInputBroker* broker) { _broker = broker; }
    void setLongNoteCallReceiver(LongNoteCallReceiver* receiver) { _longNote = receiver; }
    /// Ends the dictation window `windowId` owns; nothing without a broker.
    void stopDictationForWindow(qint64 windowId) {
        if (_broker) {
            _broker->stopForWindow(windowId);
        }
    }
    /// The channel to the other windows and the ids of the open sub-windows.
    void setTransport(editor::WindowCallSender* sender, std::function<QList<qint64>()> subWindowIds);

    /// An incoming call from window `fromWindowId` (already authenticated by the channel).
    void handleCall(qint64 fromWindowId, const QString& method, const QString& argument);

    /// Sends the message; false when it was dropped (no such sub-window, no channel).
    bool sendWindowWithParams(const MultiWindowActionParams& params);
    void sendMiniInputWindowData(MultiWindowActionType action, const QJsonObject& data);
    [[nodiscard]] bool isHasWindowWithType(WindowType type) const;

private:
    EventBus& _bus;
    VoiceInputBroker* _broker = nullptr;
    LongNoteCallReceiver* _longNote = nullptr;
    editor::WindowCallSender* _sender = nullptr;
    std::function<QList<qint64>()> _subWindowIds;
};

}  // namespace vorlen
