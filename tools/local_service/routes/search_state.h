#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace vorlen::local {

/// What GET /v1/search answers: the user's searchable notes and the malformed answers a test
/// may ask for. The delay comes from the service's behaviour switches.
struct SearchState {
    /// Note objects in the note JSON form; a note matches when the query occurs (ignoring case)
    /// in its content text or title. Each may carry "children".
    QJsonArray notes;
    /// The answer's shape: the full result, a payload without "data", a payload that is not an
    /// object, or one note that does not read as a note.
    enum class Shape { result, noData, notObject, badNote };
    Shape shape = Shape::result;
    /// Leave "type_stats" out of the result.
    bool withoutTypeStats = false;
    /// Replace the answer's "keywords" (default: the query's words).
    std::optional<QJsonArray> keywords;
};

}  // namespace vorlen::local
