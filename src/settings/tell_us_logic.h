#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace vorlen {

class DioManager;

/// The feedback page's post: the typed text with the system's and the program's versions.
class TellUsLogic final {
public:
    static inline const QString kPath = QStringLiteral("/v1/feedback");

    TellUsLogic(DioManager& client, QString osVersion, QString appVersion);

    /// The body sent for `content` (keys in sorted order, the text exactly as typed).
    [[nodiscard]] QJsonObject body(const QString& content) const;
    /// Posts `content`; true when the service answered data. An empty text is refused with
    /// "请填写反馈内容" and sends nothing; failures are reported by the client.
    QCoro::Task<bool> submit(QString content);

private:
    DioManager& _client;
    QString _osVersion;
    QString _appVersion;
};

}  // namespace vorlen
