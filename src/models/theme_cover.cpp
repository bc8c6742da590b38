/*
 * Reads a theme from several JSON spellings into one struct and writes it back in two forms, a
 * full one and a smaller request body. For fields with more than one spelling, reading first picks
 * the key that holds a value, then converts it: name, symbol and remark strictly, the others
 * leniently with a default or an unset field. The full form uses the first spelling of each such
 * field, while the request body uses shorter names for some of them. Copies are made by overlaying
 * a set of optional changes on the original.
 */
#include "models/theme_cover.h"

#include <QJsonArray>

#include "models/model_log.h"

namespace vorlen {

namespace theme_operation {

// The range check comes before the cast, so a number outside 1 to 3 cannot become an enum value
// without a name: 2 gives edit, while 0, 7 and -1 give initial. A new operation needs the upper
// bound raised too.
ThemeOperationType fromValue(qint64 value) {
    return value >= 1 && value <= 3 ? static_cast<ThemeOperationType>(value) : ThemeOperationType::initial;
}

}  // namespace theme_operation

namespace {

// QJsonObject::value gives Undefined for a missing key and Null for an explicit null; both count
// as having no value here.
bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// The first of the keys whose value is present.
QString firstKey(const QJsonObject& o, std::initializer_list<const char*> keys) {
    // Order is priority, and a null does not block a later spelling: {"note_count": null,
    // "block_count": 4} yields "block_count".
    for (const char* k : keys) {
        if (present(o.value(QLatin1String(k)))) {
            return QLatin1String(k);
        }
    }
    // With no value under any key the first one is returned, so callers always get a key to look
    // up and then find it missing or null. The list must not be empty, as its first element is
    // read here.
    return QLatin1String(*keys.begin());
}

// Lenient counterpart of the strict reads: a present value of another kind is turned into text
// instead of failing the theme.
std::optional<QString> textOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return present(v) ? std::optional<QString>(json::textForm(v)) : std::nullopt;
}

// A missing value and one that is not a whole number both end as 0, so the caller cannot tell them
// from a real 0.
qint64 numberOr0(const QJsonObject& o, const QString& key) {
    return json::wholeNumber(o.value(key)).value_or(0);
}

QStringList namesOf(const QJsonArray& list) {
    QStringList out;
    for (const QJsonValue& e : list) {
        // An object contributes its "name", and one without a name becomes an empty text that the
        // check below drops. Thus [{"name": "a"}, {}, "b"] gives "a" and "b".
        const QString name = e.isObject() ? (present(e.toObject().value(QStringLiteral("name")))
                                                 ? json::textForm(e.toObject().value(QStringLiteral("name")))
                                                 : QString())
                                          : json::textForm(e);
        if (!name.isEmpty()) {
            out.append(name);
        }
    }
    return out;
}

}  // namespace

std::optional<QStringList> ThemeCover::tagNames(const QJsonValue& v) {
    if (v.isArray()) {
        return namesOf(v.toArray());
    }
    // Unset is returned only here, for a value that is neither a list nor a non-empty text; an
    // empty list above still gives a set, empty result.
    if (!v.isString() || v.toString().isEmpty()) {
        return std::nullopt;
    }
    const QString text = v.toString();
    const std::optional<QJsonValue> decoded = json::parse(text.toUtf8());
    if (decoded && decoded->isArray()) {
        return namesOf(decoded->toArray());
    }
    // Only text that fails to parse is logged. Text that parses to something other than a list
    // also reaches the split below, without a log line.
    if (!decoded) {
        qCInfo(lcModels) << "转换标签数据："
                         << "not JSON, split at commas";
    }
    // Empty parts are skipped but blanks are not trimmed: "a,,b" gives "a" and "b", while "a, b"
    // gives "a" and " b".
    QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return parts;
}

ReadResult<ThemeCover> ThemeCover::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ThemeCover t;
    t.noteCount = numberOr0(o, firstKey(o, {"note_count", "block_count"}));
    t.operationType = theme_operation::fromValue(numberOr0(o, QStringLiteral("operation_type")));
    // The id may come under three names and in more than one kind, so it is taken in text form;
    // without one it is an empty text, not unset.
    const QJsonValue id = o.value(firstKey(o, {"unique_id", "theme_id", "id"}));
    t.uniqueId = present(id) ? json::textForm(id) : QString();
    t.cover = textOf(o, "cover");
    // Strict reads record their failure in the reader, which is looked at only in the closing
    // step, so the remaining fields are still filled after a bad name.
    t.themeName = r.strictString(firstKey(o, {"theme_name", "name"}));
    t.themeSymbol = r.strictString(firstKey(o, {"theme_symbol", "symbol"}));
    t.themeTags = tagNames(o.value(firstKey(o, {"theme_tags", "tags"})));
    t.remark = r.strictString(firstKey(o, {"remark", "remarks"}));
    t.userId = json::wholeNumber(o.value(QStringLiteral("user_id")));
    t.createdAt = textOf(o, "created_at");
    t.updatedAt = textOf(o, "updated_at");
    t.isLocalData = json::wholeNumber(o.value(QStringLiteral("is_local_data")));
    t.localCoverPath = textOf(o, "localCoverPath");
    t.syncState = numberOr0(o, QStringLiteral("sync_state"));
    t.localThemeId = textOf(o, "local_theme_id");
    const QJsonValue blocks = o.value(QStringLiteral("blocks"));
    // Anything but a list leaves the field unset, while an empty list sets it to an empty one;
    // toJson keeps the two apart as null and [].
    if (blocks.isArray()) {
        QStringList ids;
        for (const QJsonValue& e : blocks.toArray()) {
            const QString s = json::textForm(e);
            if (!s.isEmpty()) {
                ids.append(s);
            }
        }
        t.blocks = ids;
    }
    t.coverUploaded = numberOr0(o, QStringLiteral("cover_uploaded"));
    t.status = numberOr0(o, QStringLiteral("status"));
    return model_read::finish(r, std::move(t));
}

QJsonObject ThemeCover::toJson() const {
    using model_read::orNull;
    // Uses the spellings that fromJson looks for first, so a stored theme is read back from these
    // keys before the alternatives are considered.
    return {{QStringLiteral("unique_id"), uniqueId},
            {QStringLiteral("cover"), orNull(cover)},
            {QStringLiteral("theme_name"), orNull(themeName)},
            {QStringLiteral("theme_symbol"), orNull(themeSymbol)},
            {QStringLiteral("theme_tags"), orNull(themeTags)},
            {QStringLiteral("remark"), orNull(remark)},
            {QStringLiteral("user_id"), orNull(userId)},
            {QStringLiteral("created_at"), orNull(createdAt)},
            {QStringLiteral("updated_at"), orNull(updatedAt)},
            {QStringLiteral("is_local_data"), orNull(isLocalData)},
            {QStringLiteral("note_count"), noteCount},
            {QStringLiteral("localCoverPath"), orNull(localCoverPath)},
            {QStringLiteral("sync_state"), syncState},
            {QStringLiteral("local_theme_id"), orNull(localThemeId)},
            {QStringLiteral("blocks"), orNull(blocks)},
            {QStringLiteral("operation_type"), static_cast<int>(operationType)},
            {QStringLiteral("cover_uploaded"), coverUploaded},
            {QStringLiteral("status"), status}};
}

QJsonObject ThemeCover::toSyncJson() const {
    using model_read::orNull;
    // The note ids always go out as a list, empty when the field is unset, unlike the null that
    // the full form writes.
    QJsonObject body{
        {QStringLiteral("unique_id"), uniqueId},
        {QStringLiteral("cover"), orNull(cover)},
        {QStringLiteral("name"), orNull(themeName)},
        {QStringLiteral("symbol"), orNull(themeSymbol)},
        {QStringLiteral("remarks"), orNull(remark)},
        {QStringLiteral("block_unique_ids"), QJsonArray::fromStringList(blocks.value_or(QStringList()))}};
    // Unset and empty tags are treated alike: the key is left out, so this body cannot express an
    // empty tag list.
    if (themeTags && !themeTags->isEmpty()) {
        body.insert(QStringLiteral("tag_names"), QJsonArray::fromStringList(*themeTags));
    }
    return body;
}

ThemeCover ThemeCover::copyWith(const Changes& changes) const {
    // Starts from a full copy, so a field outside Changes carries over as it is. An unset change
    // means "keep", which is why an optional field can be replaced here but not cleared.
    ThemeCover copy = *this;
    if (changes.createdAt) {
        copy.createdAt = changes.createdAt;
    }
    if (changes.isLocalData) {
        copy.isLocalData = changes.isLocalData;
    }
    if (changes.localCoverPath) {
        copy.localCoverPath = changes.localCoverPath;
    }
    if (changes.operationType) {
        copy.operationType = *changes.operationType;
    }
    if (changes.syncState) {
        copy.syncState = *changes.syncState;
    }
    if (changes.updatedAt) {
        copy.updatedAt = changes.updatedAt;
    }
    return copy;
}

}  // namespace vorlen
