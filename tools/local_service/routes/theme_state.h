#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen::local {

class LocalService;

/// The server's themes: created, edited and deleted through "/v1/theme/*", listed by
/// "/v1/theme" since a pull time, with scripted refusals for the tests.
struct ThemeServiceState {
    /// The stored themes by unique id, in the server's form ("unique_id", "name", "symbol",
    /// "remarks", "cover", "tag_names", "blocks", "note_count", "status", "created_at",
    /// "updated_at" as "yyyy-MM-dd HH:mm:ss", and "updated_secs" for the pull filter).
    QMap<QString, QJsonObject> themes;
    /// Items answered after the stored ones, as they stand (malformed ones included).
    QJsonArray extraItems;
    /// Where the list answer puts the themes: "list", "items" or "data".
    QString listKey = QStringLiteral("list");
    /// Envelope codes the next create or edit requests answer instead, first one first.
    QList<int> createCodes;
    QList<int> editCodes;
    QString editMessage = QStringLiteral("主题名称已存在");
    std::optional<int> deleteCode;
    /// The pictures "/v1/theme/symbol" lists, by file name; each is served under
    /// "/app/theme/symbol/". An envelope code in `symbolCode` answers the list instead.
    QStringList symbolFiles{
        QStringLiteral("star.png"), QStringLiteral("leaf.png"), QStringLiteral("book.png"),
        QStringLiteral("sun.png"),  QStringLiteral("moon.png"), QStringLiteral("heart.png"),
        QStringLiteral("drop.png"), QStringLiteral("flag.png"), QStringLiteral("bell.png")};
    std::optional<int> symbolCode;

    /// Stores a theme as another device would have made it, stamped `updatedAt`.
    void put(const QJsonObject& theme, const QDateTime& updatedAt);
    /// Another device deletes the theme: it goes and a "delete" publication reaches the user's
    /// notification channel.
    void deleteElsewhere(LocalService& service, const QString& uniqueId);
};

}  // namespace vorlen::local
