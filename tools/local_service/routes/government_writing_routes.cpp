// The official-document writing API: GET "/v1/government-writing/templates" and
// ".../templates/{code}", POST ".../generate" answered as an event stream (meta, deltas,
// done), GET ".../generation-status" and GET ".../record". A generation that runs to its end
// stores its note under the proposed unique id (served by "/v1/pull/block").
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/government_writing_state.h"
#include "local_service/routes/sse_writer.h"

namespace vorlen::local {

namespace {

// Statics of one file are initialized in the order of their definition, so this is ready before
// `reg` is constructed.
const QString kBase = QStringLiteral("/v1/government-writing");

// Builds the part common to all form fields; the caller inserts what its type needs, such as
// "maxLength", "options" or "inputConfig".
QJsonObject field(const char* key, const char* label, const char* type, bool required) {
    return QJsonObject{
        {"key", key}, {"label", QString::fromUtf8(label)}, {"type", type}, {"required", required}};
}

// The full "notice" template with a single form: topic and level are required, the number of
// participants is optional. Its code, name, version and sort also stand in the list built by the
// GovernmentWritingState constructor, so a change to one belongs in both.
QJsonObject noticeTemplate() {
    QJsonObject topic = field("topic", "会议主题", "INPUT", true);
    topic.insert("maxLength", 50);
    topic.insert("placeholder", QStringLiteral("请输入会议主题"));
    QJsonObject level = field("level", "紧急程度", "RADIO", true);
    level.insert(
        "options",
        QJsonArray{QJsonObject{{"label", QStringLiteral("普通")}, {"value", "normal"}},
                   QJsonObject{{"label", QStringLiteral("紧急")}, {"value", "urgent"}},
                   QJsonObject{{"label", QStringLiteral("其他")}, {"value", "other"}, {"customize", true}}});
    QJsonObject count = field("count", "参会人数", "INPUT", false);
    count.insert("inputConfig", QJsonObject{{"inputType", "INTEGER"},
                                            {"minValue", 1},
                                            {"maxValue", 500},
                                            {"suffixText", QStringLiteral("人")},
                                            {"errorMessage", QStringLiteral("请输入1到500之间的整数")}});
    // The keys under "values" are the "key" of the fields above, and "level" holds the value of an
    // option, not its label. The number is given as text, "40", and lies within the field's 1 to
    // 500.
    const QJsonObject example{{"id", "ex-1"},
                              {"name", QStringLiteral("季度工作会议")},
                              {"contentOrigin", "fully_synthetic"},
                              {"values", QJsonObject{{"topic", QStringLiteral("第三季度工作总结会议")},
                                                     {"level", "normal"},
                                                     {"count", "40"}}}};
    const QJsonObject form{{"id", "meeting"},
                           {"name", QStringLiteral("会议通知")},
                           {"description", QStringLiteral("召开会议的通知")},
                           {"exampleFieldKey", "topic"},
                           {"examples", QJsonArray{example}},
                           {"basicFields", QJsonArray{topic, level}},
                           {"additionalFields", QJsonArray{count}}};
    return QJsonObject{{"template_code", "notice"},
                       {"name", QStringLiteral("通知")},
                       {"version", 3},
                       {"description", QStringLiteral("适用于发布、传达要求下级机关执行的事项")},
                       {"category", QStringLiteral("公文")},
                       {"hot", true},
                       {"sort", 1},
                       {"title", QStringLiteral("通知")},
                       {"forms", QJsonArray{form}}};
}

// `generate` looks for the phrase "第三季度工作总结会议" in this text to put the user's topic in its place.
// It occurs in the title and in the opening paragraph; if it is reworded here, the search there
// has to change with it.
QString defaultDocument() {
    return QStringLiteral(
        "# 关于召开第三季度工作总结会议的通知\n\n"
        "各部门：\n\n"
        "为全面总结第三季度工作，研究部署下一阶段任务，经研究，决定召开第三季度工作总结会议。"
        "现将有关事项通知如下。\n\n"
        "## 一、会议时间\n\n"
        "2026年10月9日上午9时，会期半天。\n\n"
        "## 二、会议地点\n\n"
        "机关办公楼三楼第一会议室。\n\n"
        "## 三、参会人员\n\n"
        "各部门主要负责人及业务骨干，共约40人。\n\n"
        "### （一）会前准备\n\n"
        "请各部门于10月8日前将书面总结材料报送办公室。\n\n"
        "特此通知。\n");
}

// The text cut into `count` pieces on code-point boundaries (fewer when it is shorter).
QStringList cutInto(const QString& text, int count) {
    // One element per code point, so a character that takes two UTF-16 units cannot be split
    // between pieces.
    const QList<uint> points = text.toUcs4();
    QStringList pieces;
    const qsizetype n = points.size();
    // At least one piece and no more than there are code points, so the division below is never by
    // zero. Empty text gives a single empty piece.
    count = int(std::clamp<qsizetype>(count, 1, std::max<qsizetype>(1, n)));
    for (int i = 0; i < count; ++i) {
        // Each piece starts where the previous one ended, so joined together they give the text
        // again. Ten points in three pieces are cut at 0, 3, 6 and 10, which makes lengths of 3, 3
        // and 4.
        const qsizetype from = n * i / count;
        const qsizetype to = n * (i + 1) / count;
        const QList<uint> part = points.mid(from, to - from);
        pieces << QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size());
    }
    return pieces;
}

// One server-sent event: its name, one data line, and the blank line that ends it. JSON escapes
// the new lines of the Markdown, so the payload stays on that one data line; a raw line break
// would cut it short.
QByteArray event(const QString& type, const QJsonObject& data) {
    const QJsonObject e{{"code", 200}, {"type", type}, {"data", data}};
    return "event: " + type.toUtf8() + "\ndata: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
}

// `generate` also takes just the body of this reply, as the default text of a scripted failure.
Reply refused(int status, const QString& msg) {
    return Reply::envelope(status, {}, msg, status);
}

// Closes a generation: its final status goes into the sequence that `status` reads, then the note
// and its record are stored. With `saved` false the status still becomes "succeeded", but neither
// note nor record exists.
void finishGeneration(LocalService& s, const Request& r, const QString& requestId, const QString& noteId,
                      const QString& generationId, const QJsonObject& body, const QString& markdown,
                      bool saved, bool scripted) {
    auto& st = s.state<GovernmentWritingState>();
    const QList<QJsonObject> outcome = {QJsonObject{{"request_id", requestId},
                                                    {"generation_id", generationId},
                                                    {"note_unique_id", noteId},
                                                    {"status", "succeeded"},
                                                    {"output_markdown", markdown},
                                                    {"error_code", 0},
                                                    {"error_message", ""}}};
    // A scripted sequence is extended, so polls pass through its remaining answers before they see
    // the outcome. Otherwise the outcome replaces the "generating" entry and the next poll gets
    // it.
    if (scripted) {
        st.statusSequences[requestId] += outcome;
    } else {
        st.statusSequences[requestId] = outcome;
    }
    if (!saved) {
        return;
    }
    // The whole Markdown becomes one insert, closed by a new line.
    const QJsonObject note{{"unique_id", noteId},
                           {"content", QJsonArray{QJsonObject{{"insert", markdown + QLatin1Char('\n')}}}},
                           {"type", 1}};
    s.state<CoherentState>().acceptNote(s, r, note, true);
    // Replaces the record of an earlier generation for the same note. A regeneration may come
    // without "template_code"; the value is then undefined and the key is left out of the record.
    st.records[noteId] = QJsonObject{{"generated", true},
                                     {"generation_id", generationId},
                                     {"template_code", body.value("template_code")},
                                     {"template_name", QStringLiteral("通知")},
                                     {"form_id", body.value("form_id")},
                                     {"form_name", QStringLiteral("会议通知")},
                                     {"version", 1},
                                     {"generated_at", "2026-12-16T10:00:00+08:00"}};
}

// Answers in one of three ways: the scripted failure, a refusal of incomplete input, or an event
// stream. For the stream, all chunks are prepared first, the status entry is set, and only then
// does writing begin; finishGeneration follows as its callback.
void generate(LocalService& s, const Request& r, Responder responder) {
    auto& st = s.state<GovernmentWritingState>();
    const GovernmentWritingState::Generation script = st.generation;
    const QJsonObject body = r.jsonBody();
    const QString requestId = body.value("request_id").toString();
    const QString noteId = body.value("note_unique_id").toString();
    const auto answer = [&responder](const Reply& reply) {
        responder->write(reply.body, reply.contentType,
                         static_cast<QHttpServerResponder::StatusCode>(reply.status));
    };
    // Comes before the request is checked, so a scripted failure also answers an incomplete body.
    // No serial number is used up and no status is stored.
    if (script.status != 200) {
        const QByteArray text = !script.errorBody.isEmpty()
                                    ? script.errorBody
                                    : refused(script.status, QStringLiteral("生成服务暂不可用")).body;
        responder->write(text, script.errorType,
                         static_cast<QHttpServerResponder::StatusCode>(script.status));
        return;
    }
    // The presence of the key decides, whatever its value. A regeneration needs no template code,
    // but both ids are still required.
    const bool regeneration = body.contains("source_generation_id");
    if (requestId.isEmpty() || noteId.isEmpty() ||
        (!regeneration && body.value("template_code").toString().isEmpty())) {
        answer(refused(400, QStringLiteral("参数错误")));
        return;
    }
    const QString generationId = QStringLiteral("gen-%1").arg(++st.generationSerial);
    QString markdown = script.markdown.isEmpty() ? defaultDocument() : script.markdown;
    const QString topic = body.value("values").toObject().value("topic").toString().trimmed();
    // Just the built-in document is adapted to the form; scripted Markdown stays as given. A topic
    // of blanks is empty after trimming and leaves the text alone.
    if (st.writeFromForm && script.markdown.isEmpty() && !topic.isEmpty()) {
        markdown.replace(QStringLiteral("第三季度工作总结会议"), topic);
    }
    // Scripted chunks are sent as they are, without added meta or done events. The status and the
    // stored note still use `markdown`, whatever the chunks contain.
    QList<QByteArray> chunks = script.chunks;
    if (chunks.isEmpty()) {
        chunks << event("meta", {{"generation_id", generationId}, {"note_unique_id", noteId}});
        const QStringList pieces = cutInto(markdown, script.deltaCount);
        for (int i = 0; i < pieces.size(); ++i) {
            // With five pieces and a value of 2, the client gets meta and two deltas, then the
            // stream stops. A negative value never equals `i`, so nothing is dropped.
            if (i == script.dropAfterDeltas) {
                break;
            }
            chunks << event("delta", {{"content", pieces[i]}});
        }
        // "done" is sent only if every delta was: for a negative value, or one not below the
        // number of pieces. With five pieces, 5 still ends in "done" and 4 does not.
        if (script.dropAfterDeltas < 0 || script.dropAfterDeltas >= pieces.size()) {
            chunks << event("done", {{"generation_id", generationId},
                                     {"note_unique_id", noteId},
                                     {"note_saved", script.noteSaved}});
        }
    }
    // Each accepted generation takes one sequence from the front of the queue; once the queue is
    // empty, the default below applies.
    const bool scripted = !st.nextStatusSequences.isEmpty();
    if (scripted) {
        st.statusSequences[requestId] = st.nextStatusSequences.takeFirst();
    } else {
        // Stored before the first chunk is written, so a poll made during the stream finds the
        // generation in progress instead of getting 404.
        st.statusSequences[requestId] = {QJsonObject{{"request_id", requestId},
                                                     {"generation_id", generationId},
                                                     {"note_unique_id", noteId},
                                                     {"status", "generating"},
                                                     {"output_markdown", ""}}};
    }
    beginSseAnswer(s, responder);
    // The server writes the document to its end even when the client goes away.
    const Request kept = r;
    // The callback can run after this function has returned, so it holds copies of the request and
    // the texts. The service is held by pointer and has to outlive the stream.
    LocalService* service = &s;
    // The bool passed to the callback is ignored: the generation is finished in the same way for
    // either value.
    std::function<void(bool)> finished = [service, kept, requestId, noteId, generationId, body, markdown,
                                          saved = script.noteSaved, scripted](bool) {
        finishGeneration(*service, kept, requestId, noteId, generationId, body, markdown, saved, scripted);
    };
    // A positive hold time selects the writer that takes all chunks at once, and the delay between
    // chunks then has no effect. The responder is moved away here, hence the return.
    if (script.atOnceHoldMs > 0) {
        writeSseAtOnce(std::move(responder), chunks, script.atOnceHoldMs, finished);
        return;
    }
    writeSseChunks(&s, std::move(responder), chunks, script.chunkDelayMs, std::move(finished));
}

Reply status(LocalService& s, const Request& r) {
    auto& st = s.state<GovernmentWritingState>();
    const QString id = r.queryValue(QStringLiteral("request_id"));
    auto it = st.statusSequences.find(id);
    // An empty sequence counts as unknown, which also keeps first() below from being called on an
    // empty list.
    if (id.isEmpty() || it == st.statusSequences.end() || it->isEmpty()) {
        return refused(404, QStringLiteral("生成记录不存在"));
    }
    // Each poll uses up one answer until a single one is left, and that one is repeated. If B is
    // left of a scripted A, B when the outcome is appended, the next poll still gets B and the one
    // after it the outcome.
    const QJsonObject next = it->size() > 1 ? it->takeFirst() : it->first();
    // A scripted refusal in the sequence: {"refuse": status}.
    if (const int refuse = next.value("refuse").toInt(); refuse != 0) {
        return refused(refuse, QStringLiteral("生成记录不存在"));
    }
    return Reply::ok(next);
}

// A note without a record is no error: the answer is {"generated": false}. Only a missing or empty
// id is refused.
Reply record(LocalService& s, const Request& r) {
    const auto& records = s.state<GovernmentWritingState>().records;
    const QString id = r.queryValue(QStringLiteral("note_unique_id"));
    if (id.isEmpty()) {
        return refused(400, QStringLiteral("参数错误"));
    }
    const auto it = records.find(id);
    return Reply::ok(it != records.end() ? *it : QJsonObject{{"generated", false}});
}

const RouteRegistrar reg([](LocalService& s) {
    // The handlers look up the state at each request, so templates changed after registration are
    // served from the next request on.
    s.route(QStringLiteral("GET"), kBase + QStringLiteral("/templates"),
            [&s](const Request&) { return Reply::ok(s.state<GovernmentWritingState>().templatesData); });
    s.route(QStringLiteral("GET"), kBase + QStringLiteral("/templates/{code}"), [&s](const Request& r) {
        const auto& byCode = s.state<GovernmentWritingState>().templateData;
        const auto it = byCode.find(r.params.value(QStringLiteral("code")));
        return it != byCode.end() ? Reply::ok(*it) : refused(404, QStringLiteral("模板不存在"));
    });
    s.streamRoute(QStringLiteral("POST"), kBase + QStringLiteral("/generate"),
                  [&s](const Request& r, Responder responder) { generate(s, r, std::move(responder)); });
    s.route(QStringLiteral("GET"), kBase + QStringLiteral("/generation-status"),
            [&s](const Request& r) { return status(s, r); });
    s.route(QStringLiteral("GET"), kBase + QStringLiteral("/record"),
            [&s](const Request& r) { return record(s, r); });
    // Repeats the paths registered above, to bind them to the API role; a route added there needs
    // its path here as well.
    for (const char* path :
         {"/templates", "/templates/{code}", "/generate", "/generation-status", "/record"}) {
        s.onlyOn(kBase + QString::fromLatin1(path), {Role::api});
    }
});

}  // namespace

// The list offers two templates, but details exist for "notice" alone, so asking for
// ".../templates/report" gets 404 until templateData has an entry for it.
GovernmentWritingState::GovernmentWritingState()
    : templatesData(QJsonObject{
          {"templates",
           QJsonArray{QJsonObject{{"template_code", "notice"},
                                  {"name", QStringLiteral("通知")},
                                  {"version", 3},
                                  {"description", QStringLiteral("适用于发布、传达要求下级机关执行的事项")},
                                  {"category", QStringLiteral("公文")},
                                  {"hot", true},
                                  {"sort", 1}},
                      QJsonObject{{"template_code", "report"},
                                  {"name", QStringLiteral("报告")},
                                  {"version", 1},
                                  {"category", QStringLiteral("公文")},
                                  {"sort", 2}}}}}),
      templateData{{QStringLiteral("notice"), noticeTemplate()}} {}

}  // namespace vorlen::local
