#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// One question with its answer.
struct QAPointModel final {
    QString question;
    QString answer;

    static ReadResult<QAPointModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const QAPointModel&) const = default;
};

/// The question-and-answer points of a note: 1 generating, 2 and 3 finished, -1 no task yet.
struct QAPointResponseModel final {
    qint64 status = 0;
    QList<QAPointModel> list;
    std::optional<QString> markdown;
    std::optional<QString> overview;

    static ReadResult<QAPointResponseModel> fromJson(const QJsonObject& o);
    /// "status" and "list" always, "markdown" and "overview" only when present.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] bool hasMarkdown() const { return markdown && !markdown->isEmpty(); }
    [[nodiscard]] bool hasOverview() const { return overview && !overview->isEmpty(); }
    /// The overview, or the Markdown when the overview is absent or empty (an empty overview
    /// beside a Markdown text would otherwise show and copy nothing).
    [[nodiscard]] QString shownText() const {
        return hasOverview() ? *overview : markdown.value_or(QString());
    }
    bool operator==(const QAPointResponseModel&) const = default;
};

}  // namespace vorlen
