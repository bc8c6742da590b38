#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::local {

/// One answer of "/v1/summary/mind-map": an envelope code with its data and message
/// (100000 or 400027 while generating, 400026 for no map, 200 with the tree).
struct MindMapAnswer {
    int code = 200;
    QJsonValue data;
    QString message = QStringLiteral("success");

    static MindMapAnswer tree(const QJsonValue& data) {
        return MindMapAnswer{200, data, QStringLiteral("success")};
    }
    static MindMapAnswer failure(int code, const QString& message) {
        return MindMapAnswer{code, QJsonValue(), message};
    }
};

/// The mind maps, per note unique id. A script answers its entries in order, the last one from
/// then on; a note without a script has no map (400026).
struct MindMapState {
    QHash<QString, QList<MindMapAnswer>> scripts;
    QHash<QString, int> taken;
    /// "/v1/summary/edit-mind-map-node": 200 accepts (with `editData` as data, none when absent);
    /// any other code refuses with `editMessage`. The accepted bodies, as parsed.
    int editCode = 200;
    std::optional<QJsonValue> editData;
    QString editMessage = QStringLiteral("修改失败");
    QList<QJsonObject> edits;
};

}  // namespace vorlen::local
