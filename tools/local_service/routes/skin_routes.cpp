// Note skins: the skin list, the pages of skinned notes and the skins' static pictures.
#include <QJsonDocument>
#include <QJsonObject>

#include "local_service/local_service.h"
#include "local_service/routes/png_tile.h"
#include "local_service/routes/skin_state.h"

namespace vorlen::local {
namespace {

// Builds one list entry; the skins differ only in id and content, and the cover is empty.
QJsonObject skinWithContent(int id, const QJsonObject& content) {
    return QJsonObject{{"id", id}, {"title", "颜色"}, {"category", 1}, {"content", content}, {"cover", ""}};
}

}  // namespace

// Two skins that carry "content" in different forms: skin 1 as a JSON object with a single colour,
// skin 4 as text. A reader of the list has to accept both.
QJsonValue SkinState::defaultSkins() {
    const QJsonObject plain{
        {"skin_color", QJsonArray{QJsonObject{
                           {"color", "#F3FFEF"}, {"position", 9}, {"type", 2}, {"button_color", "#78BC9A"}}}},
        {"skin_image", QJsonArray{}}};
    const QJsonObject gradient{{"skin_color", QJsonArray{QJsonObject{{"color", "#CCF9FF"},
                                                                     {"position", 1},
                                                                     {"stop", 0},
                                                                     {"type", 2},
                                                                     {"button_color", "#4296D5"}},
                                                         QJsonObject{{"color", "#D2E4FF"},
                                                                     {"position", 4},
                                                                     {"stop", 1},
                                                                     {"type", 2},
                                                                     {"button_color", "#4296D5"}}}},
                               {"skin_image", QJsonArray{}}};
    QJsonObject asText = skinWithContent(4, QJsonObject());
    // Replaces the empty object with the gradient's compact JSON text, so this content needs a
    // second parse on the client's side.
    asText.insert("content", QString::fromUtf8(QJsonDocument(gradient).toJson(QJsonDocument::Compact)));
    return QJsonArray{skinWithContent(1, plain), asText};
}

// Answers one page of the skinned notes. Pages count from 1; an absent or empty "page" means 1 and
// "size" 20, while text that isn't a number, or a size outside 1 to 500, gets 400.
Reply skinNoteList(LocalService& s, const Request& r) {
    const SkinState& st = s.state<SkinState>();
    bool okPage = true;
    bool okSize = true;
    const QString pageText = r.queryValue(QStringLiteral("page"));
    const QString sizeText = r.queryValue(QStringLiteral("size"));
    const int page = pageText.isEmpty() ? 1 : pageText.toInt(&okPage);
    const int size = sizeText.isEmpty() ? 20 : sizeText.toInt(&okSize);
    if (!okPage || !okSize || page < 1 || size < 1 || size > 500) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("参数错误"));
    }
    // Comes after the parameter check, so the scripted failure hits only a well-formed request for
    // that page.
    if (st.failPage == page) {
        return Reply::envelope(500, QJsonValue(), QStringLiteral("服务器错误"));
    }
    QJsonArray list;
    // Page 3 of size 20 starts at index 40 and, with 45 notes, holds 5; page 4 starts at 60 and is
    // an empty list, not an error. The product is taken in qsizetype because a large page times
    // 500 can exceed an int.
    for (qsizetype i = qsizetype(page - 1) * size; i < st.skinNotes.size() && list.size() < size; ++i) {
        list.append(st.skinNotes.at(i));
    }
    // The same notes go out in one of three wrappings: a bare array, under "data", or under "list"
    // with a total.
    switch (st.pageShape) {
        case SkinState::PageShape::list:
            return Reply::ok(list);
        case SkinState::PageShape::data:
            return Reply::ok(QJsonObject{{"data", list}});
        case SkinState::PageShape::listTotal:
            break;
    }
    // The total counts all notes, not those on this page, so a client can tell whether more pages
    // follow.
    return Reply::ok(QJsonObject{{"list", list}, {"total", st.skinNotes.size()}});
}

namespace {

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/skin/list", [&s](const Request&) {
        // The state is looked up at each request, so an error code or skin list set later takes
        // effect with the next call.
        const SkinState& st = s.state<SkinState>();
        if (st.skinListError) {
            return Reply::envelope(*st.skinListError, QJsonValue(), QStringLiteral("服务器错误"));
        }
        return Reply::ok(st.skins);
    });
    // Each picture is a small tile whose colour follows from its name.
    s.route("GET", "/app/skin/{file}", [](const Request& r) {
        const QString file = r.params.value(QStringLiteral("file"));
        // The test is case-sensitive: "a.png" gets a picture, "a.PNG" a plain 404 without the JSON
        // envelope.
        if (!file.endsWith(QStringLiteral(".png"))) {
            return Reply::raw(404, "not found");
        }
        return Reply::raw(200, solidPng(16, colourOfName(file)), "image/png");
    });
});

}  // namespace
}  // namespace vorlen::local
