#pragma once

#include "foundation/rule_bean.h"
#include "models/content_item.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace vorlen::note_text {

/// Pure text operations on note content: raw Delta operations (maps with an "insert" text or
/// embed map and optional "attributes") into stored items, and the plain texts derived from
/// them. They touch no storage.

/// The longest tag name; longer "#" runs are cut here.
inline constexpr int kMaxTagLength = 20;

/// Raw operations into stored items: text runs are merged where their formatting is equal and
/// cut into text, tag and link items by `rules`; embeds become one typed item each.
[[nodiscard]] ContentList splitWithPatternsText(const QJsonArray& operations, const QList<RuleBean>& rules);
/// One text run cut by `rules` (applied in order, recursively) under the run's attribute map.
[[nodiscard]] ContentList splitWithPatterns(const QString& text, const QList<RuleBean>& rules,
                                            const QJsonObject& attributes);
/// Tag names ("#name" without the sign, at most 20 characters) of the text runs, in order.
[[nodiscard]] QStringList getTagLists(const QJsonArray& operations);
/// Plain text of the text, tag and link items, trimmed.
[[nodiscard]] QString getCopyValue(const ContentList& items);
/// Plain text of raw operations: runs without attributes or typed text, tag or link; trimmed.
[[nodiscard]] QString getCopyValue(const QJsonArray& operations);
/// Length in UTF-16 units of the text, tag and link inserts without unescaped line feeds.
[[nodiscard]] qint64 calculateNoteWordsNumber(const ContentList& items);
/// The text with every run of white space (Unicode, U+3000 included) removed.
[[nodiscard]] QString removeWhitespaceAndNewlines(const QString& text);
/// One {"quote_unique_id", "unique_id", "title"} map per distinct note mentioned in the
/// operations, in order of first mention.
[[nodiscard]] QList<QJsonObject> getBlockQuoteList(const QJsonArray& operations, const QString& uniqueId);

/// The text, tag and link inserts of the items in order; with `length`, the first `length`
/// characters of them (adding stops once that many are there).
[[nodiscard]] QString getContentStr(const ContentList& items, std::optional<int> length = std::nullopt);
/// A sample of a long text: up to 500 characters whole; 801 to 2000 three pieces of 166 from
/// its start, third and two thirds; otherwise its first 500.
[[nodiscard]] QString processString(const QString& text);
/// The rest of `b` after the prefix it shares with `a`.
[[nodiscard]] QString findDifferentPart(const QString& a, const QString& b);

}  // namespace vorlen::note_text
