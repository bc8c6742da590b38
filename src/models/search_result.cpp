/*
 * Reads the server's search answer into a tree of notes. The top-level read takes the counts and
 * keywords first, then passes the keywords to a list reader that builds each note. A note reads
 * its own children through the same list reader, so the two recurse until a level has no children.
 * A failing element is recorded in the reader of the level above under its path, and so climbs to
 * the outermost result.
 */
#include "models/search_result.h"

namespace vorlen {

namespace {

// Reads a list of note maps with the search's keywords; the first failure wins.
std::optional<QList<SearchContentBean>> readNotes(json::Reader& r, const QString& key,
                                                  const QStringList& keywords) {
    // Without a usable array this gives an empty list, not nullopt, so callers must ask the reader
    // to tell a failed read from an empty list.
    const QJsonArray list = r.strictArray(key).value_or(QJsonArray());
    QList<SearchContentBean> out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The third entry of "data" gets the path "data[2]".
        const QString path = key + QStringLiteral("[%1]").arg(i);
        const QJsonValue e = list.at(i);
        if (!e.isObject()) {
            r.fail(path, QStringLiteral("map"), json::kindName(e));
            return std::nullopt;
        }
        auto note = SearchContentBean::fromJson(e.toObject(), keywords);
        if (!note.ok()) {
            model_read::nest(r, path, note.error());
            return std::nullopt;
        }
        out.append(std::move(note).value());
    }
    return out;
}

}  // namespace

ReadResult<TypeStats> TypeStats::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    TypeStats s;
    s.totalCount = r.strictInt(QStringLiteral("total_count")).value_or(0);
    s.textCount = r.strictInt(QStringLiteral("text_count")).value_or(0);
    s.imageCount = r.strictInt(QStringLiteral("image_count")).value_or(0);
    s.videoCount = r.strictInt(QStringLiteral("video_count")).value_or(0);
    s.fileCount = r.strictInt(QStringLiteral("file_count")).value_or(0);
    s.voiceCount = r.strictInt(QStringLiteral("voice_count")).value_or(0);
    s.locationCount = r.strictInt(QStringLiteral("location_count")).value_or(0);
    s.richTextCount = r.strictInt(QStringLiteral("rich_text_count")).value_or(0);
    return model_read::finish(r, std::move(s));
}

ReadResult<SearchContentBean> SearchContentBean::fromJson(const QJsonObject& o, const QStringList& keywords) {
    json::Reader r(o);
    SearchContentBean s;
    if (auto children = readNotes(r, QStringLiteral("children"), keywords)) {
        s.children = std::move(*children);
    }
    if (!r.ok()) {
        return ReadResult<SearchContentBean>::failure(*r.error());
    }
    auto note = ContentBean::fromJson(o);
    if (!note.ok()) {
        return ReadResult<SearchContentBean>::failure(note.error());
    }
    // Has to come before the highlight and append records are set, because assigning the whole
    // note replaces both.
    s.note = std::move(note).value();
    s.highlight = Highlight::withSearchWords(keywords);
    s.note.highlight = s.highlight.toJson();
    // Records the note read for itself are dropped, so the list matches the children one for one
    // and in order.
    s.note.appendRecords.clear();
    for (const SearchContentBean& child : s.children) {
        s.note.appendRecords.append(child.note);
    }
    return ReadResult<SearchContentBean>::success(std::move(s));
}

ReadResult<SearchResult> SearchResult::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    SearchResult res;
    res.total = r.strictInt(QStringLiteral("total")).value_or(0);
    res.typeStats = model_read::object<TypeStats>(r, QStringLiteral("type_stats")).value_or(TypeStats());
    for (const QJsonValue& k : r.strictArray(QStringLiteral("keywords")).value_or(QJsonArray())) {
        res.keywords.append(json::textForm(k));
    }
    // The keywords must be complete by now, as each note builds its highlight from them. After an
    // earlier failure the notes are not read at all.
    if (r.ok()) {
        res.data = readNotes(r, QStringLiteral("data"), res.keywords).value_or(QList<SearchContentBean>());
    }
    return model_read::finish(r, std::move(res));
}

}  // namespace vorlen
