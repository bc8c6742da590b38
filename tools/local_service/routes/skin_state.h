#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vorlen::local {

class LocalService;
struct Request;
struct Reply;

/// What the skin routes answer: the skin list, the skinned notes of the backfill and the shape
/// their pages take.
struct SkinState {
    /// The "data" of "v1/skin/list"; a list of skins (content as a map or as JSON text).
    QJsonValue skins = defaultSkins();
    /// Answer "v1/skin/list" with this envelope code and no data.
    std::optional<int> skinListError;

    /// Notes served by GET /v1/block when "is_skin" is 1.
    QJsonArray skinNotes;
    /// The page's "data": the plain list, {"list","total"} or {"data": list}.
    enum class PageShape { list, listTotal, data };
    PageShape pageShape = PageShape::listTotal;
    /// This page (1-based) answers with envelope code 500.
    std::optional<int> failPage;

    static QJsonValue defaultSkins();
};

/// The backfill's page of skinned notes (GET /v1/block with "is_skin" 1).
Reply skinNoteList(LocalService& s, const Request& r);

}  // namespace vorlen::local
