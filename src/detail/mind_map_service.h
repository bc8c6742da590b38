#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/http/http_types.h"

namespace vorlen {
class Clock;
class DioManager;
}  // namespace vorlen

namespace vorlen::detail {

/// The two calls of the mind map: read (or start) a note's map, and change one node's title.
class MindMapService final {
public:
    static constexpr int kEditTimeoutMs = 5000;
    static inline const QString kPath = QStringLiteral("/v1/summary/mind-map");
    static inline const QString kEditPath = QStringLiteral("/v1/summary/edit-mind-map-node");

    MindMapService(DioManager& api, Clock& clock) : _api(api), _clock(clock) {}

    /// The envelope's data, "success" for a success without data, nothing after `fail`.
    /// `cancel`, when given, ends the request early (the caller's own deadline).
    QCoro::Task<std::optional<QJsonValue>> fetchMindMapTree(QString uniqueId, FailCallback fail,
                                                            int receiveTimeoutMs, int checkExistOnly = 0,
                                                            int isRegenerate = 0,
                                                            CancelToken* cancel = nullptr);
    /// Nothing on success, else the message to show. Bounded by 5 s of its own.
    QCoro::Task<std::optional<QString>> editMindMapNode(QString uniqueId, qint64 nodeId,
                                                        QString originalTitle, QString title);

    [[nodiscard]] static QJsonObject editMindMapNodeParams(const QString& uniqueId, qint64 nodeId,
                                                           const QString& originalTitle,
                                                           const QString& title);
    [[nodiscard]] static QString mindMapNodeEditFailureMessage(int code,
                                                               const std::optional<QString>& message);

private:
    DioManager& _api;
    Clock& _clock;
};

}  // namespace vorlen::detail
