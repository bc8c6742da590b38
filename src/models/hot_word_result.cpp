/*
 * Reads a hot-word set whose words arrive as JSON text inside a JSON field. readHotWords decodes
 * that text for the values, has keysInWrittenOrder scan the same bytes for the order, and joins
 * both into pairs. A fault in the inner text only costs the words, while the remaining fields go
 * through the strict reader.
 */
#include "models/hot_word_result.h"

#include "models/model_log.h"

namespace vorlen {

namespace {

// QJsonObject sorts its keys, but the words keep the order the server wrote them in; this scans
// the (already validated) object text for its top-level keys.
QStringList keysInWrittenOrder(const QByteArray& text) {
    // In {"b":1,"a":{"c":2}} the scan finds b and a; c sits at depth 2 and is passed over. Going
    // byte by byte works for UTF-8, because no byte of a multi-byte character equals a quote,
    // bracket or comma.
    QStringList keys;
    int depth = 0;
    bool inString = false;
    bool expectKey = false;
    bool capturing = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            // Skips the escaped character too, so an escaped quote does not end the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (capturing) {
                    // The slice includes both quotes and is parsed to resolve escapes; otherwise
                    // the key would not match the one in the decoded object.
                    const auto key = json::parse(text.mid(start, i - start + 1));
                    // A repeated key keeps its first position and appears once.
                    if (key && key->isString() && !keys.contains(key->toString())) {
                        keys.append(key->toString());
                    }
                    capturing = false;
                }
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            // expectKey must be read before it is cleared. Clearing it stops a string value after
            // the colon from being taken for a key; the next comma at depth 1 sets it again.
            capturing = depth == 1 && expectKey;
            expectKey = false;
            start = i;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

std::optional<HotWordResult::Entries> readHotWords(const QJsonValue& v) {
    // A missing or null field is a normal case and gives no warning.
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    QString error;
    if (!v.isString()) {
        error = QStringLiteral("expected a text, found ") + json::kindName(v);
    } else {
        const QByteArray text = v.toString().toUtf8();
        const std::optional<QJsonValue> decoded = json::parse(text);
        if (!decoded) {
            error = QStringLiteral("not valid JSON");
        } else if (!decoded->isObject()) {
            error = QStringLiteral("expected a map, found ") + json::kindName(*decoded);
        } else {
            const QJsonObject words = decoded->toObject();
            HotWordResult::Entries entries;
            for (const QString& key : keysInWrittenOrder(text)) {
                entries.append({key, words.value(key)});
            }
            return entries;
        }
    }
    qCWarning(lcModels).noquote() << QStringLiteral("Error parsing hotword: ") + error;
    return std::nullopt;
}

}  // namespace

ReadResult<HotWordResult> HotWordResult::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    HotWordResult h;
    // Read from the object rather than through r, so a bad hotword cannot fail the whole result.
    h.hotWords = readHotWords(o.value(QStringLiteral("hotword")));
    // Read only for the kind check that r records; the values are dropped.
    for (const char* key : {"id", "uid", "status", "official"}) {
        (void)r.strictInt(QLatin1String(key));
    }
    (void)r.strictString(QStringLiteral("name"));
    h.type = r.strictInt(QStringLiteral("type"));
    h.createdAt = r.strictString(QStringLiteral("created_at"));
    h.updatedAt = r.strictString(QStringLiteral("updated_at"));
    return model_read::finish(r, std::move(h));
}

// Unset words and an empty set look the same to the caller.
QStringList HotWordResult::hotWordKeys() const {
    QStringList keys;
    if (hotWords) {
        for (const auto& entry : *hotWords) {
            keys.append(entry.first);
        }
    }
    return keys;
}

}  // namespace vorlen
