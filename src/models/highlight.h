#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace vorlen {

/// Search-hit marks of a note found by the server search: the marked content fragments and
/// tag names, and the search words. Each list may be missing.
struct Highlight final {
    std::optional<QStringList> blockContent;
    std::optional<QStringList> blockTags;
    std::optional<QStringList> searchBlockTags;

    /// Lists of "block_content" and "block_tags" (entries in their text form; absent gives an
    /// empty list); the search words are the runs the server wrapped in highlight elements.
    static ReadResult<Highlight> fromJson(const QJsonObject& o);
    /// A highlight that only carries the given search words.
    [[nodiscard]] static Highlight withSearchWords(const QStringList& words);
    /// The runs inside <em class="highlight">…</em> of the fragments, case-insensitive, in order.
    [[nodiscard]] static QStringList searchWordsIn(const QStringList& fragments);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] size_t hash() const;
    bool operator==(const Highlight& other) const = default;
};

}  // namespace vorlen
