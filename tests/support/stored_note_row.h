#pragma once

#include <QJsonObject>
#include <QString>

namespace vorlen::test {

/// A synced text note as a pulled page's row for `NoteHelper::batchDisposeNote`: `uid` of
/// `user`, created and updated at one time, empty content.
inline QJsonObject storedNoteRow(const QString& uid, const QString& user = QStringLiteral("u1")) {
    return QJsonObject{{"id", uid},
                       {"unique_id", uid},
                       {"userId", user},
                       {"status", 1},
                       {"type", 1},
                       {"create_time", 1700000000},
                       {"update_time", 1700000000},
                       {"isUploadSuccess", 2},
                       {"noteStatus", 0},
                       {"content", "[]"}};
}

}  // namespace vorlen::test
