// The personalisation questionnaire: its category tree, the answers and "not now".
#include "local_service/local_service.h"
#include "local_service/routes/questionnaire_state.h"

#include <QJsonArray>

namespace vorlen::local {
namespace {

// Keeps one QuestionnaireState behind three routes: the GET route answers a tree of nested JSON
// objects, and the two writing routes record what the client sent or skipped. The leaves come from
// item, category wraps them together with any child categories, and defaultTree joins both into
// the tree used while the state's root is empty. Posted answers are stored as they come, without
// being checked against the tree.
QJsonObject item(int id, const QString& name, int type, const QJsonValue& relation = QJsonValue()) {
    QJsonObject o{{"id", id}, {"name", name}, {"type", type}, {"icon", ""}};
    if (relation.isObject()) {
        o.insert(QStringLiteral("relation"), relation);
    }
    return o;
}

// The title fills both "name" and "title", and the id doubles as the sort key. "children" is
// present even for a category without any, as an empty array.
QJsonObject category(int id, const QString& title, const QJsonArray& portraits,
                     const QJsonArray& children = {}) {
    return QJsonObject{{"id", id},
                       {"name", title},
                       {"title", title},
                       {"parent_id", 0},
                       {"level", 1},
                       {"sort", id},
                       {"input_title", QJsonValue()},
                       {"children", children},
                       {"portraits", portraits}};
}

// Two pages: what the user does (with a free-text answer), then what they note and how often.
QJsonObject defaultTree() {
    // The second page is the root's children. Answer ids start with their category's id: 31 to 33
    // belong to category 3.
    const QJsonArray second{
        category(3, QStringLiteral("您最常记录什么？"),
                 QJsonArray{item(31, QStringLiteral("灵感"), 0), item(32, QStringLiteral("会议"), 0),
                            item(33, QStringLiteral("学习"), 0)}),
        category(4, QStringLiteral("您多久记录一次？"),
                 QJsonArray{item(41, QStringLiteral("每天"), 3), item(42, QStringLiteral("每周"), 3)})};
    return category(1, QStringLiteral("您的职业是？"),
                    QJsonArray{item(11, QStringLiteral("学生"), 0), item(12, QStringLiteral("教师"), 0),
                               item(13, QStringLiteral("工程师"), 0), item(14, QStringLiteral("其他"), 1)},
                    second);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", "/v1/portrait_category", [&s](const Request&) {
        const QuestionnaireState& st = s.state<QuestionnaireState>();
        return Reply::ok(st.root.isEmpty() ? defaultTree() : st.root);
    });
    s.route("POST", "/v1/user/portrait", [&s](const Request& r) {
        // The posted list goes in as one element and is not merged: two posts of three answers
        // each leave two entries, not six.
        s.state<QuestionnaireState>().saved.append(r.jsonBody().value(QStringLiteral("potraits")));
        return Reply::ok();
    });
    s.route("PUT", "/v1/user/portrait/ignore", [&s](const Request&) {
        ++s.state<QuestionnaireState>().ignored;
        return Reply::ok();
    });
});

}  // namespace
}  // namespace vorlen::local
