#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vorlen {

class CentrifugeManager;
class DioManager;

/// The note handlers of the user's channel: a note written on the server side is fetched and
/// stored, and the collect and to-do flags of a stored note are set. Each publishes the note.
class CentrifugeBlockHandlers final {
public:
    CentrifugeBlockHandlers() = delete;

    /// Registers the insert, collect and to-do handlers on `manager`.
    static void install(CentrifugeManager& manager, DioManager* http = nullptr);

    static QCoro::Task<> blockInsert(CentrifugeManager& manager, QJsonObject data, QString eventType,
                                     DioManager* http);
    /// Collect (`todo` false) or to-do (`todo` true) flag of a stored note.
    static void blockFlag(CentrifugeManager& manager, const QJsonObject& data, bool todo);
};

}  // namespace vorlen
