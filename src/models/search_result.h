#pragma once

#include "models/content_bean.h"
#include "models/highlight.h"
#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace vorlen {

/// Counts of a search result by note type.
struct TypeStats final {
    qint64 totalCount = 0;
    qint64 textCount = 0;
    qint64 imageCount = 0;
    qint64 videoCount = 0;
    qint64 fileCount = 0;
    qint64 voiceCount = 0;
    qint64 locationCount = 0;
    qint64 richTextCount = 0;

    /// Each count an integer, 0 when absent.
    static ReadResult<TypeStats> fromJson(const QJsonObject& o);
    bool operator==(const TypeStats&) const = default;
};

/// A note found by the search, with its children (also its append records) and a highlight
/// holding the search's keywords.
struct SearchContentBean final {
    ContentBean note;
    QList<SearchContentBean> children;
    Highlight highlight;

    /// Reads "children" (each a map, with the same keywords), then the note itself; the note's
    /// append records become the children and its highlight the keywords.
    static ReadResult<SearchContentBean> fromJson(const QJsonObject& o, const QStringList& keywords);
};

/// The answer of the server search.
struct SearchResult final {
    qint64 total = 0;
    TypeStats typeStats;
    QStringList keywords;
    QList<SearchContentBean> data;

    /// "total" (0 when absent), "type_stats" (all 0 when absent), "keywords" (text forms) and
    /// "data" (note maps); a value of the wrong kind fails the read.
    static ReadResult<SearchResult> fromJson(const QJsonObject& o);
};

}  // namespace vorlen
