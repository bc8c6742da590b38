/*
 * Turns a service whose states start out passive into one that behaves like a running server. It
 * works purely by writing to the state objects: some get a switch set to true, others get fixed
 * catalogue data built by the helpers here. No routes are registered and no requests are handled.
 */
#include "local_service/routes/server_defaults.h"

#include <QJsonArray>
#include <QJsonObject>

#include "local_service/local_service.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/parse_state.h"
#include "local_service/routes/settings_state.h"
#include "local_service/routes/stream_socket_state.h"

namespace vorlen::local {
namespace {

// One fixed time for each created_at and updated_at, so the seeded data is the same on every run.
const QString kSince = QStringLiteral("2025-01-01 08:00:00");

QJsonObject category(qint64 id, const QString& name) {
    return {{"id", id},   {"name", name},         {"type", 1},           {"is_deleted", 0},
            {"sort", id}, {"created_at", kSince}, {"updated_at", kSince}};
}

// The categoryId must match the key the card is stored under in templateCards, since the two are
// not checked against each other. The subtitle is written twice, also as "subtitle_alias".
QJsonObject card(qint64 id, qint64 categoryId, const QString& emoji, const QString& title,
                 const QString& subtitle, const QString& content) {
    return {{"id", id},       {"title", title},        {"subtitle", subtitle}, {"subtitle_alias", subtitle},
            {"emoji", emoji}, {"content", content},    {"is_system", 1},       {"user_id", 0},
            {"display", 1},   {"cate_id", categoryId}, {"created_at", kSince}, {"updated_at", kSince},
            {"icon_path", ""}};
}

// Category ids 1 to 3 are the keys of the card lists below, and card ids follow them: 101 and 102
// sit in category 1, 201 and 202 in category 2. A new category needs an entry in both places.
void seedTemplates(DetailState& st) {
    st.templateCategories =
        QJsonArray{category(1, QStringLiteral("工作")), category(2, QStringLiteral("学习")),
                   category(3, QStringLiteral("生活"))};
    st.templateCards.insert(
        1,
        QJsonArray{
            card(101, 1, QStringLiteral("📋"), QStringLiteral("会议纪要"), QStringLiteral("议题、结论与待办"),
                 QStringLiteral("把笔记整理成会议纪要：会议主题、参会人、讨论要点、结论、待办事项。")),
            card(102, 1, QStringLiteral("📈"), QStringLiteral("周报"), QStringLiteral("本周进展与下周计划"),
                 QStringLiteral("把笔记整理成周报：本周完成、遇到的问题、下周计划。"))});
    st.templateCards.insert(
        2,
        QJsonArray{
            card(201, 2, QStringLiteral("📚"), QStringLiteral("读书笔记"), QStringLiteral("要点与感想"),
                 QStringLiteral("把笔记整理成读书笔记：书名、核心观点、摘录、我的思考。")),
            card(202, 2, QStringLiteral("🧠"), QStringLiteral("知识卡片"), QStringLiteral("一个概念讲清楚"),
                 QStringLiteral("把笔记整理成知识卡片：概念、解释、例子、相关概念。"))});
    st.templateCards.insert(
        3, QJsonArray{card(301, 3, QStringLiteral("✈️"), QStringLiteral("旅行计划"),
                           QStringLiteral("行程与清单"),
                           QStringLiteral("把笔记整理成旅行计划：目的地、日程、交通住宿、行李清单。"))});
    // Must stay after the inserts, because it reads the first card of category 1, number 101, back
    // from the map.
    st.recentTemplateCards = QJsonArray{st.templateCards.value(1).at(0)};
}

// Replaces the whole list, newest version first. A new entry belongs at the top.
void seedUpdateLog(SettingsState& st) {
    st.versions = QJsonArray{
        QJsonObject{{"version", "3.1.0"},
                    {"change_blog", QStringLiteral("新增安全箱。笔记支持置顶。修复了导入时偶尔卡住的问题。")},
                    {"date", "2025-06-01"}},
        QJsonObject{
            {"version", "3.0.0"},
            {"change_blog", QStringLiteral("全新的笔记列表。支持语音实时转写。AI 助手可以阅读你的笔记。")},
            {"date", "2025-03-01"}}};
}

}  // namespace

// Catalogue lists are assigned, not extended, so a caller that wants its own templates or versions
// has to set them after this call. Calling it twice leaves the same result as calling it once.
void answerAsTheServer(LocalService& s) {
    auto& coherent = s.state<CoherentState>();
    coherent.applySocketWrites = true;
    coherent.answerRelates = true;
    s.state<ParseState>().answerTasks = true;
    s.state<StreamSocketState>().recogniseAudio = true;
    seedTemplates(s.state<DetailState>());
    s.state<DetailState>().writeRewrites = true;
    s.state<AssistantState>().answerFromNotes = true;
    s.state<GovernmentWritingState>().writeFromForm = true;
    seedUpdateLog(s.state<SettingsState>());
}

}  // namespace vorlen::local
