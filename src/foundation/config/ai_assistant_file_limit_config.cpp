/*
 * Turns a JSON map of file extensions to limits into an ordered list and answers lookups by path.
 * Outside data enters through fromDynamic, which unwraps the map and hands its pairs to
 * fromEntries; the built-in defaults take the same route, so both get the same key normalisation
 * and number rules. Values that are not positive whole numbers end up as unset limits, not as
 * zero. limitForPath normalises the path's extension in the same way before it scans the list, so
 * stored keys and lookups always meet in one form.
 */
#include "foundation/config/ai_assistant_file_limit_config.h"

#include <QJsonDocument>

#include <cmath>

#include "foundation/json_util.h"

namespace vorlen {
namespace {

// Numbers are cut toward zero, so 20.9 gives 20. Any other kind goes through its text form, which
// must parse completely as a base-10 integer after trimming, so a text of "20.9" gives nothing
// instead of 20.
std::optional<qint64> positiveInt(const QJsonValue& v) {
    std::optional<qint64> n;
    if (v.isDouble()) {
        n = static_cast<qint64>(std::trunc(v.toDouble()));
    } else if (!v.isNull() && !v.isUndefined()) {
        bool ok = false;
        const qint64 parsed = json::textForm(v).trimmed().toLongLong(&ok, 10);
        if (ok) {
            n = parsed;
        }
    }
    // Zero and negatives fold into "unset", which means no limit, not a limit of nothing. A number
    // such as 0.5 was truncated to 0 above and ends here too.
    if (!n || *n < 1) {
        return std::nullopt;
    }
    return n;
}

std::optional<QJsonObject> decodeMap(const QJsonValue& v) {
    if (v.isObject()) {
        return v.toObject();
    }
    if (v.isString()) {
        // Malformed text gives a null document and an array gives a non-object one, so both fall
        // through to the empty result.
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (doc.isObject()) {
            return doc.object();
        }
    }
    return std::nullopt;
}

}  // namespace

QJsonObject AiAssistantFileTypeLimit::toJson() const {
    QJsonObject o;
    // An unset limit leaves its key out; positiveInt reads a missing key as unset, so the value
    // survives a write and a read.
    if (pageLimit) {
        o.insert(QStringLiteral("page_limit"), *pageLimit);
    }
    if (fileSizeLimit) {
        o.insert(QStringLiteral("file_size_limit"), *fileSizeLimit);
    }
    if (fileDurationLimit) {
        o.insert(QStringLiteral("file_duration_limit"), *fileDurationLimit);
    }
    return o;
}

QString AiAssistantFileLimitConfig::normalizeExtension(const QString& text) {
    // Trimming comes first so that dots behind leading spaces are still found: " .PDF" becomes
    // "pdf". Only leading dots go, so ".tar.gz" keeps its inner one, and "..." becomes empty.
    QString s = text.trimmed().toLower();
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
    }
    return s.mid(i);
}

AiAssistantFileLimitConfig AiAssistantFileLimitConfig::fromEntries(
    const std::vector<std::pair<QString, QJsonValue>>& entries) {
    AiAssistantFileLimitConfig config;
    for (const auto& [key, value] : entries) {
        const QString ext = normalizeExtension(key);
        // One bad entry is dropped without affecting the others. An object with no usable limits
        // is still added, which keeps its extension in the allowed list with nothing to check.
        if (ext.isEmpty() || !value.isObject()) {
            continue;
        }
        const QJsonObject o = value.toObject();
        AiAssistantFileTypeLimit limit{positiveInt(o.value(QStringLiteral("page_limit"))),
                                       positiveInt(o.value(QStringLiteral("file_size_limit"))),
                                       positiveInt(o.value(QStringLiteral("file_duration_limit")))};
        // Different keys can normalise to the same extension: "PDF" and ".pdf" both become "pdf".
        // The later one replaces all three limits at once; they are not merged.
        auto it = std::find_if(config._entries.begin(), config._entries.end(),
                               [&ext](const Entry& e) { return e.first == ext; });
        if (it != config._entries.end()) {
            it->second = limit;  // a later duplicate keeps the first one's place
        } else {
            config._entries.emplace_back(ext, limit);
        }
    }
    return config;
}

AiAssistantFileLimitConfig AiAssistantFileLimitConfig::fromDynamic(const QJsonValue& value) {
    const std::optional<QJsonObject> map = decodeMap(value);
    // Only an unreadable value leads to the defaults. An empty map is a valid answer and gives a
    // configuration that allows no extension.
    if (!map) {
        return defaults();
    }
    std::vector<std::pair<QString, QJsonValue>> entries;
    // QJsonObject iterates in key order, so the entries arrive sorted by key and not as they stood
    // in the JSON text.
    for (auto it = map->begin(); it != map->end(); ++it) {
        entries.emplace_back(it.key(), it.value());
    }
    return fromEntries(entries);
}

const AiAssistantFileLimitConfig& AiAssistantFileLimitConfig::defaults() {
    // Built on the first call and shared by reference afterwards; initialising a local static is
    // thread-safe in C++.
    static const AiAssistantFileLimitConfig config = [] {
        // Sizes are in bytes and the duration in milliseconds: 20 * 1024 * 1024 = 20971520, 10 *
        // 1024 * 1024 = 10485760, and 30 * 60 * 1000 = 1800000.
        constexpr qint64 mb20 = 20971520;
        constexpr qint64 mb10 = 10485760;
        constexpr qint64 min30 = 1800000;
        // Produces JSON instead of the limit struct so that fromEntries can take it; an empty
        // argument leaves the key out and so ends as an unset limit.
        auto limit = [](std::optional<qint64> pages, qint64 size, std::optional<qint64> duration) {
            QJsonObject o{{"file_size_limit", size}};
            if (pages) {
                o.insert(QStringLiteral("page_limit"), *pages);
            }
            if (duration) {
                o.insert(QStringLiteral("file_duration_limit"), *duration);
            }
            return QJsonValue(o);
        };
        std::vector<std::pair<QString, QJsonValue>> entries;
        for (const char* e : {"pdf", "docx"}) {
            entries.emplace_back(QString::fromLatin1(e), limit(50, mb20, std::nullopt));
        }
        for (const char* e : {"txt", "md", "markdown", "epub"}) {
            entries.emplace_back(QString::fromLatin1(e), limit(std::nullopt, mb20, std::nullopt));
        }
        for (const char* e : {"png", "jpg", "jpeg"}) {
            entries.emplace_back(QString::fromLatin1(e), limit(std::nullopt, mb10, std::nullopt));
        }
        for (const char* e : {"mp3", "mp4", "m4a", "ogg", "aac"}) {
            entries.emplace_back(QString::fromLatin1(e), limit(std::nullopt, mb20, min30));
        }
        return fromEntries(entries);
    }();
    return config;
}

QJsonObject AiAssistantFileLimitConfig::toJson() const {
    QJsonObject o;
    for (const auto& [ext, limit] : _entries) {
        // The object sorts its keys, so a list read back from this output is in key order,
        // whatever order _entries had.
        o.insert(ext, limit.toJson());
    }
    return o;
}

std::optional<AiAssistantFileTypeLimit> AiAssistantFileLimitConfig::limitForPath(const QString& path) const {
    // The last dot decides, so "notes.v2.PDF" is looked up as "pdf". A path with no dot, or with
    // nothing after it, has no extension to look up.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == path.size() - 1) {
        return std::nullopt;
    }
    const QString ext = normalizeExtension(path.mid(dot + 1));
    for (const auto& [key, limit] : _entries) {
        if (key == ext) {
            return limit;
        }
    }
    return std::nullopt;
}

QStringList AiAssistantFileLimitConfig::allowedExtensions() const {
    QStringList out;
    for (const auto& entry : _entries) {
        out << entry.first;
    }
    return out;
}

}  // namespace vorlen
