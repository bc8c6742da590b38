/*
 * Turns incoming window calls into an ordered dispatch and outgoing shell messages into compact
 * JSON text. An incoming call is wrapped in one map that the event, the broker and the long-note
 * receiver share, with each stage run behind its own exception guard. An outgoing message is
 * checked against the open sub-windows before it reaches the sender. The sender and the id lookup
 * come from setTransport; until that call, sends return false.
 */
#include "shell/multi_window_manager.h"

#include "editor/media_hosts.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"

#include <QJsonDocument>

#include <array>
#include <exception>

namespace vorlen {

namespace {

// Indexed by the numeric value of MultiWindowActionType, so the order must match the enum. A new
// enumerator needs its name at the same position and a larger array size.
constexpr std::array<const char*, 11> kActionNames{
    "none",
    "sendMainInputText",
    "sendMainPhotoViewReady",
    "sendSubWindowActivate",
    "sendPhotoViewImageData",
    "sendMiniInputTagListData",
    "sendMainPopulateActiveNoteList",
    "sendMiniInputPopulateActiveNoteListData",
    "sendMiniInputAppStorageData",
    "sendMainCopyImageFromPreview",
    "sendMainSaveImageAsFromPreview",
};

// Runs one dispatch stage; a throw is logged and contained to that stage.
template <typename Fn>
void guarded(const char* stage, Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        LogUtils::e(QStringLiteral("window call: ") + QLatin1String(stage) + QStringLiteral(" failed: ") +
                    QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogUtils::e(QStringLiteral("window call: ") + QLatin1String(stage) + QStringLiteral(" failed"));
    }
}

}  // namespace

// The bounds-checked at() throws std::out_of_range for a value beyond the table instead of reading
// past it.
QString multiWindowActionName(MultiWindowActionType type) {
    return QString::fromLatin1(kActionNames.at(static_cast<size_t>(type)));
}

MultiWindowActionType getWindowActionTypeWithName(const QString& name) {
    // Starts at 1 because entry 0 is "none", which ends in the same fallback as an unknown name.
    for (size_t i = 1; i < kActionNames.size(); ++i) {
        if (name == QLatin1String(kActionNames[i])) {
            return static_cast<MultiWindowActionType>(i);
        }
    }
    return MultiWindowActionType::none;
}

QString multiWindowMethodName(MultiWindowMethodType type) {
    return type == MultiWindowMethodType::onReceived ? QStringLiteral("onReceived")
                                                     : QStringLiteral("onSend");
}

QJsonObject MultiWindowActionParams::toJson() const {
    QJsonObject json{{QStringLiteral("action"), multiWindowActionName(actionType)}};
    for (auto it = data.begin(); it != data.end(); ++it) {
        json.insert(it.key(), it.value());
    }
    return json;
}

MultiWindowManager::MultiWindowManager(EventBus& bus, QObject* parent) : QObject(parent), _bus(bus) {}

// The sender is kept as a plain pointer and not owned, so it must stay valid for as long as
// messages are sent.
void MultiWindowManager::setTransport(editor::WindowCallSender* sender,
                                      std::function<QList<qint64>()> subWindowIds) {
    _sender = sender;
    _subWindowIds = std::move(subWindowIds);
}

void MultiWindowManager::handleCall(qint64 fromWindowId, const QString& method, const QString& argument) {
    const QVariantMap call{{QStringLiteral("method"), method}, {QStringLiteral("arguments"), argument}};
    // The bus logs a throwing listener itself and still runs the others.
    guarded("event", [&] {
        emitEvent(bus::multiWindowManager,
                  QVariantMap{{QStringLiteral("call"), call}, {QStringLiteral("fromWindowId"), fromWindowId}},
                  _bus);
    });
    // Stays false without a broker and also when the broker throws before answering, so in both
    // cases the long-note receiver still gets the call.
    bool taken = false;
    if (_broker) {
        guarded("voice broker", [&] { taken = _broker->handleMethodCall(call, fromWindowId); });
    }
    if (!taken && _longNote) {
        guarded("long-note receiver", [&] { _longNote->onWindowMethodCall(call, fromWindowId); });
    }
}

// Asks for the ids afresh on each call and compares them with the enum value: miniInput is found
// when the list contains 1.
bool MultiWindowManager::isHasWindowWithType(WindowType type) const {
    return _subWindowIds && _subWindowIds().contains(static_cast<qint64>(type));
}

bool MultiWindowManager::sendWindowWithParams(const MultiWindowActionParams& params) {
    if (!_sender) {
        return false;
    }
    const int target = static_cast<int>(params.windowType);
    // The main window is addressed without consulting the sub-window ids; another type must be
    // open at this moment.
    if (params.windowType != WindowType::main && !isHasWindowWithType(params.windowType)) {
        return false;
    }
    // The true below means the message was handed to the sender, not that the other window handled
    // it.
    _sender->send(target, multiWindowMethodName(params.methodType),
                  QString::fromUtf8(QJsonDocument(params.toJson()).toJson(QJsonDocument::Compact)));
    return true;
}

void MultiWindowManager::sendMiniInputWindowData(MultiWindowActionType action, const QJsonObject& data) {
    sendWindowWithParams({MultiWindowMethodType::onSend, WindowType::miniInput, action, data});
}

}  // namespace vorlen
