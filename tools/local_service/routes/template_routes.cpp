// The template cards of the note detail's right pane: categories, the cards of one, and the
// recently used ones; the rewrite stream of a card as the server writes it (sse_routes.cpp
// registers the path, a test's script of its own takes the place of this one).
#include <QJsonDocument>

#include "local_service/local_service.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/detail_state.h"
#include "local_service/routes/sse_writer.h"
#include "local_service/routes/template_rewrite.h"

namespace vorlen::local {
namespace {

QJsonObject cardOf(const DetailState& st, qint64 id) {
    for (const QJsonArray& cards : st.templateCards) {
        for (const QJsonValue& v : cards) {
            if (v.toObject().value(QStringLiteral("id")).toInteger() == id) {
                return v.toObject();
            }
        }
    }
    return {};
}

// The plain text of a stored note's operations.
QString textOf(const QJsonObject& note) {
    QString text;
    for (const QJsonValue& op : note.value(QStringLiteral("content")).toArray()) {
        const QJsonValue insert = op.toObject().value(QStringLiteral("insert"));
        if (insert.isString()) {
            text += insert.toString();
        }
    }
    return text.trimmed();
}

QByteArray event(const QJsonObject& o) {
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n\n";
}

Reply listed(LocalService& s, const Request& r, const QJsonArray& items) {
    if (r.queryValue(QStringLiteral("unique_id")).isEmpty()) {
        return Reply::envelope(400, QJsonValue(), QStringLiteral("unique_id required"));
    }
    const int code = s.state<DetailState>().templateCode;
    if (code != 200) {
        return Reply::envelope(code, QJsonValue(), QStringLiteral("暂无数据"));
    }
    return Reply::ok(items);
}

const RouteRegistrar reg([](LocalService& s) {
    s.route("GET", QStringLiteral("/v1/card/category/list"),
            [&s](const Request& r) { return listed(s, r, s.state<DetailState>().templateCategories); });
    s.route("GET", QStringLiteral("/v1/card/usage/list"),
            [&s](const Request& r) { return listed(s, r, s.state<DetailState>().recentTemplateCards); });
    s.route("GET", QStringLiteral("/v1/card/list"), [&s](const Request& r) {
        bool ok = false;
        const qint64 category = r.queryValue(QStringLiteral("cate_id")).toLongLong(&ok);
        if (!ok) {
            return Reply::envelope(400, QJsonValue(), QStringLiteral("cate_id required"));
        }
        return listed(s, r, s.state<DetailState>().templateCards.value(category));
    });
});

}  // namespace

void writeRewrite(LocalService& s, const Request& r, Responder responder) {
    auto& st = s.state<DetailState>();
    const QJsonObject card = cardOf(st, r.queryValue(QStringLiteral("card_id")).toLongLong());
    const QString recordId = r.queryValue(QStringLiteral("son_block_unique_id"));
    const QString noteId = r.queryValue(QStringLiteral("unique_id"));
    if (card.isEmpty() || recordId.isEmpty()) {
        beginSseAnswer(s, responder);
        writeSseChunks(
            &s, std::move(responder),
            {event({{"code", 400},
                    {"msg", card.isEmpty() ? QStringLiteral("模板不存在") : QStringLiteral("参数错误")}})},
            0);
        return;
    }
    auto& coherent = s.state<CoherentState>();
    const QString user = CoherentState::userOf(s, r.header("token"));
    const QString source = textOf(coherent.notes.value(user).value(noteId));
    const QString title = card.value(QStringLiteral("title")).toString();
    // The card's outline filled from the note, a line at a time.
    QStringList pieces{QStringLiteral("## ") + title + QStringLiteral("\n\n"),
                       QStringLiteral("**原文**：") + (source.isEmpty() ? QStringLiteral("（空）") : source) +
                           QStringLiteral("\n\n")};
    const QString outline = card.value(QStringLiteral("content")).toString().section(QStringLiteral("："), 1);
    for (QString part : outline.split(QStringLiteral("、"), Qt::SkipEmptyParts)) {
        part.remove(QStringLiteral("。"));
        pieces << QStringLiteral("- ") + part + QStringLiteral("：") + source.left(24) + QStringLiteral("\n");
    }
    QList<QByteArray> chunks{event({{"code", 200}, {"title", title}, {"msg", ""}})};
    QString text;
    for (const QString& piece : pieces) {
        chunks << event({{"code", 200}, {"msg", piece}});
        text += piece;
    }
    beginSseAnswer(s, responder);
    // Written to its end, the record is the note's: the server keeps it under the id the client
    // proposed, with the parent it was written for.
    Request request = r;
    writeSseChunks(&s, std::move(responder), chunks, 40, [&s, request, recordId, noteId, title, text](bool) {
        const QJsonObject record{{"unique_id", recordId},
                                 {"parent_id", noteId},
                                 {"title", title},
                                 {"type", 1},
                                 {"card_summary_status", 2},
                                 {"content", QJsonArray{QJsonObject{{"insert", text + QLatin1Char('\n')}}}}};
        s.state<DetailState>().rewrites.insert(recordId, record);
        s.state<CoherentState>().acceptNote(s, request, record, true);
    });
}

}  // namespace vorlen::local
