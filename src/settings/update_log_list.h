#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

class DioManager;

/// One released version as the service lists it.
struct UpdataLogInfo {
    std::optional<QString> version;
    std::optional<QString> changeBlog;
};

/// The released versions for Windows, kept for the process: the first visit of the update log
/// fills it, later visits show it at once unless a newer or required version was announced.
class UpdateLogList final {
public:
    static inline const QString kPath = QStringLiteral("/v1/sys/version/list");

    /// The process's list.
    [[nodiscard]] static QList<UpdataLogInfo>& entries();
    /// Whether opening the page loads the list: empty, or an update announced.
    [[nodiscard]] static bool needsLoad(bool updateAnnounced);
    /// Reads the service's answer into the list. An element that is not an object with text or
    /// absent "version", "change_blog" and "date" ends the reading (the earlier ones stay);
    /// true when the whole list was read.
    static bool read(const QJsonValue& data);
    /// GETs the list without a loading indicator or any message on failure.
    static QCoro::Task<bool> load(DioManager& client);

    /// The panel's body: the change text split at every "。", each trimmed piece that is not
    /// empty followed by a line break.
    [[nodiscard]] static QString body(const QString& changeBlog);
    /// "Vorlen " + the version + " ".
    [[nodiscard]] static QString title(const UpdataLogInfo& info);
};

}  // namespace vorlen
