#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace vorlen::local {

/// The questionnaire endpoints' state: the category tree they answer and what was posted.
struct QuestionnaireState {
    /// The root category; an empty object answers the default tree.
    QJsonObject root;
    /// Every "potraits" list posted, oldest first.
    QJsonArray saved;
    int ignored = 0;
};

}  // namespace vorlen::local
