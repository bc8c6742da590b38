// The server search of notes: GET /v1/search with its query keys, paged, with type counts and
// the matched words.
#include <QJsonDocument>

#include "local_service/local_service.h"
#include "local_service/routes/search_state.h"

namespace vorlen::local {
namespace {

// Filters the stored notes by the query, then cuts one page out of the hits, while the total and
// the type counts cover the hits of all pages. The scripted shapes in SearchState either replace
// the answer before any search runs or alter the finished page. An empty query matches each note;
// otherwise the whole query, spaces included, must occur in the title or the content, where
// content that is not a string is searched as its serialised JSON.
bool matches(const QJsonObject& note, const QString& query) {
    if (query.isEmpty()) {
        return true;
    }
    const QJsonValue content = note.value(QStringLiteral("content"));
    const QString text = content.isString() ? content.toString()
                                            : QString::fromUtf8(QJsonDocument(content.toArray()).toJson());
    return text.contains(query, Qt::CaseInsensitive) ||
           note.value(QStringLiteral("title")).toString().contains(query, Qt::CaseInsensitive);
}

// Each hit raises exactly one counter, so the counters add up to total_count. A note with a
// missing or unlisted type counts as rich text.
QJsonObject typeStats(const QJsonArray& hits) {
    qint64 text = 0, image = 0, video = 0, file = 0, voice = 0, location = 0, rich = 0;
    for (const QJsonValue& v : hits) {
        switch (v.toObject().value(QStringLiteral("type")).toInt()) {
            case 1:
                ++text;
                break;
            case 2:
            case 3:
                ++image;
                break;
            case 4:
            case 5:
                ++video;
                break;
            case 6:
                ++file;
                break;
            case 7:
            case 8:
                ++voice;
                break;
            case 9:
                ++location;
                break;
            default:
                ++rich;
                break;
        }
    }
    return QJsonObject{{"total_count", hits.size()}, {"text_count", text},     {"image_count", image},
                       {"video_count", video},       {"file_count", file},     {"voice_count", voice},
                       {"location_count", location}, {"rich_text_count", rich}};
}

Reply search(LocalService& s, const Request& r) {
    const SearchState& st = s.state<SearchState>();
    // These two shapes answer without looking at the notes or the query.
    switch (st.shape) {
        case SearchState::Shape::noData:
            return Reply::ok(QJsonObject{{"total", 0}, {"keywords", QJsonArray()}});
        case SearchState::Shape::notObject:
            return Reply::ok(QJsonArray{1, 2});
        default:
            break;
    }
    const QString query = r.queryValue(QStringLiteral("query"));
    // Out-of-range values are clamped instead of refused: page 0 or unreadable text becomes 1, a
    // size of 500 becomes 200, and a missing size reads as 0 and becomes 1.
    const int page = qMax(1, r.queryValue(QStringLiteral("page")).toInt());
    const int size = qBound(1, r.queryValue(QStringLiteral("size")).toInt(), 200);
    QJsonArray hits;
    for (const QJsonValue& v : st.notes) {
        if (matches(v.toObject(), query)) {
            hits.append(v);
        }
    }
    QJsonArray data;
    for (qsizetype i = qsizetype(page - 1) * size; i < hits.size() && data.size() < size; ++i) {
        data.append(hits.at(i));
    }
    // Added after paging, so the page can hold one entry more than size, and neither the total nor
    // the type counts include it. Its "unique_id" is a number where a string is expected.
    if (st.shape == SearchState::Shape::badNote) {
        data.append(QJsonObject{{"unique_id", 5}, {"content", "[]"}});
    }
    QJsonArray words;
    // Repeated spaces yield no empty words. The split serves "keywords" alone and plays no part in
    // matching.
    for (const QString& w : query.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words.append(w);
    }
    QJsonObject result{{"total", hits.size()}, {"keywords", st.keywords.value_or(words)}, {"data", data}};
    if (!st.withoutTypeStats) {
        result.insert(QStringLiteral("type_stats"), typeStats(hits));
    }
    return Reply::ok(result);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/search", [&s](const Request& r) { return search(s, r); });
});

}  // namespace
}  // namespace vorlen::local
