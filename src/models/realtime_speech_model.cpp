/*
 * Reads, writes and hashes the speech service's messages, each made of a header, a payload and an
 * optional storage key. RealtimeSpeechModel::fromJson() first checks that both parts are objects,
 * then passes each to its own reader and carries an inner error outward under the part's key.
 * Texts go through the json::Reader and can fail the read; numbers and free-form values are taken
 * straight from the object and cannot. Free-form values are kept as raw JSON, with null standing
 * for unset on output.
 */
#include "models/realtime_speech_model.h"

#include <QHashFunctions>

namespace vorlen {

namespace {

// Bypasses the Reader, so a number of the wrong kind gives 0 and never fails the message.
qint64 whole(const QJsonObject& o, const char* key) {
    return model_read::truncatedInt(o.value(QLatin1String(key)));
}

// A null value and an absent key are alike: both hold nothing.
std::optional<QJsonValue> raw(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? std::nullopt : std::optional<QJsonValue>(v);
}

// Inverse of raw(): unset becomes null, which raw() reads as unset again.
QJsonValue rawOut(const std::optional<QJsonValue>& v) {
    return v ? *v : QJsonValue(QJsonValue::Null);
}

// The engine sometimes sends the list as "(a,b)": put the inside in brackets and decode it.
QJsonValue unwrapWords(const QJsonValue& v) {
    if (!v.isString()) {
        return v;
    }
    // For example the text ({"text":"a"},{"text":"b"}) becomes [{"text":"a"},{"text":"b"}], and ()
    // becomes an empty list.
    const QString s = v.toString();
    if (s.size() < 2 || !s.startsWith(QLatin1Char('(')) || !s.endsWith(QLatin1Char(')'))) {
        return v;
    }
    const QString inner = s.mid(1, s.size() - 2);
    const std::optional<QJsonValue> decoded = json::parse(QByteArray("[") + inner.toUtf8() + QByteArray("]"));
    // If the inside does not parse, the text itself is returned, and readWords() then treats it as
    // a value that is not a list.
    return decoded ? *decoded : v;
}

// Keeps "no words given" apart from "no usable words": nullopt comes back only for an absent or
// null key, while every other case yields a list, possibly empty.
std::optional<QList<RealTimeWords>> readWords(json::Reader& r) {
    const QString key = QStringLiteral("words");
    const QJsonValue v = unwrapWords(r.object().value(key));
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isArray()) {
        return QList<RealTimeWords>();
    }
    // An element of the wrong shape is reported through r, so finish() in the caller decides the
    // outcome; the empty list is only a filler.
    return model_read::objects<RealTimeWords>(r, key, v.toArray()).value_or(QList<RealTimeWords>());
}

size_t wordsHash(const std::optional<QList<RealTimeWords>>& words) {
    if (!words) {
        // Unset hashes to 0 and an empty list to the seed 1, matching operator==, which also tells
        // the two apart.
        return 0;
    }
    size_t h = 1;
    for (const RealTimeWords& w : *words) {
        // The running value seeds the next step, so the same words in another order give a
        // different hash.
        h = qHashMulti(h, w.hash());
    }
    return h;
}

}  // namespace

ReadResult<RealtimeHeader> RealtimeHeader::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RealtimeHeader h;
    h.nlsTaskId = model_read::text(r, QStringLiteral("nls_task_id"));
    h.taskKey = model_read::text(r, QStringLiteral("task_key"));
    h.namespaceName = model_read::text(r, QStringLiteral("namespace"));
    h.name = model_read::text(r, QStringLiteral("name"));
    h.taskId = model_read::text(r, QStringLiteral("task_id"));
    h.messageId = model_read::text(r, QStringLiteral("message_id"));
    h.statusText = model_read::text(r, QStringLiteral("status_text"));
    // Read from o and not through r, so a bad status leaves 0 without failing the header.
    h.status = whole(o, "status");
    return model_read::finish(r, std::move(h));
}

QJsonObject RealtimeHeader::toJson() const {
    return {{QStringLiteral("nls_task_id"), nlsTaskId},   {QStringLiteral("task_key"), taskKey},
            {QStringLiteral("namespace"), namespaceName}, {QStringLiteral("name"), name},
            {QStringLiteral("task_id"), taskId},          {QStringLiteral("message_id"), messageId},
            {QStringLiteral("status_text"), statusText},  {QStringLiteral("status"), status}};
}

size_t RealtimeHeader::hash() const {
    // operator== is defaulted and picks up a new field by itself, but this list does not. A field
    // left out here only makes collisions likelier; a field hashed here must also take part in the
    // comparison.
    return qHashMulti(0, nlsTaskId, taskKey, namespaceName, name, taskId, messageId, statusText, status);
}

ReadResult<RealtimePayload> RealtimePayload::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RealtimePayload p;
    p.gender = model_read::text(r, QStringLiteral("gender"));
    p.sentenceId = model_read::text(r, QStringLiteral("sentence_id"));
    p.audioExtraInfo = model_read::text(r, QStringLiteral("audio_extra_info"));
    // Fractions are cut off: a confidence of 0.93 is stored, and later written, as 0.
    p.confidence = whole(o, "confidence");
    p.words = readWords(r);
    p.index = whole(o, "index");
    p.beginTime = whole(o, "begin_time");
    p.genderScore = whole(o, "gender_score");
    p.result = model_read::text(r, QStringLiteral("result"));
    p.time = whole(o, "time");
    p.fixedResult = model_read::text(r, QStringLiteral("fixed_result"));
    p.unfixedResult = model_read::text(r, QStringLiteral("unfixed_result"));
    p.status = whole(o, "status");
    // Kept as whatever JSON kind arrives, so its shape cannot fail the payload; translate_result
    // is handled likewise.
    p.stashResult = raw(o, "stash_result");
    p.speakerId = model_read::text(r, QStringLiteral("speaker_id"));
    p.sourceLang = model_read::text(r, QStringLiteral("source_lang"));
    p.targetLang = model_read::text(r, QStringLiteral("target_lang"));
    p.translateResult = raw(o, "translate_result");
    // Reading runs on after a mismatch with filler values, so p may be used only once finish() has
    // checked r.
    return model_read::finish(r, std::move(p));
}

// Writes every key. Unset words become null and an empty list stays a list, so fromJson() restores
// the same state.
QJsonObject RealtimePayload::toJson() const {
    return {{QStringLiteral("gender"), gender},
            {QStringLiteral("sentence_id"), sentenceId},
            {QStringLiteral("audio_extra_info"), audioExtraInfo},
            {QStringLiteral("confidence"), confidence},
            {QStringLiteral("words"), model_read::toArrayOrNull(words)},
            {QStringLiteral("index"), index},
            {QStringLiteral("begin_time"), beginTime},
            {QStringLiteral("gender_score"), genderScore},
            {QStringLiteral("result"), result},
            {QStringLiteral("time"), time},
            {QStringLiteral("fixed_result"), fixedResult},
            {QStringLiteral("unfixed_result"), unfixedResult},
            {QStringLiteral("status"), status},
            {QStringLiteral("stash_result"), rawOut(stashResult)},
            {QStringLiteral("speaker_id"), speakerId},
            {QStringLiteral("source_lang"), sourceLang},
            {QStringLiteral("target_lang"), targetLang},
            {QStringLiteral("translate_result"), rawOut(translateResult)}};
}

size_t RealtimePayload::hash() const {
    // Hashed in two steps, the first result seeding the second, so all fields affect the final
    // value. rawOut() makes an unset value hash as null.
    const size_t first = qHashMulti(0, gender, sentenceId, audioExtraInfo, confidence, wordsHash(words),
                                    index, beginTime, genderScore, result);
    return qHashMulti(first, time, fixedResult, unfixedResult, status, rawOut(stashResult), speakerId,
                      sourceLang, targetLang, rawOut(translateResult));
}

ReadResult<RealtimeSpeechModel> RealtimeSpeechModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    RealtimeSpeechModel m;
    const QJsonObject header = r.strictObject(QStringLiteral("header")).value_or(QJsonObject());
    const QJsonObject payload = r.strictObject(QStringLiteral("payload")).value_or(QJsonObject());
    // A header or payload of the wrong kind has been replaced by an empty object above; without
    // this check it would pass as a message full of defaults. A wrong kind in either part is
    // therefore reported before a bad text inside the header.
    if (!r.ok()) {
        return ReadResult<RealtimeSpeechModel>::failure(*r.error());
    }
    auto h = RealtimeHeader::fromJson(header);
    if (!h.ok()) {
        // Moves the inner error into r under "header", so that r.error() holds the value
        // dereferenced on the next line.
        model_read::nest(r, QStringLiteral("header"), h.error());
        return ReadResult<RealtimeSpeechModel>::failure(*r.error());
    }
    auto p = RealtimePayload::fromJson(payload);
    if (!p.ok()) {
        model_read::nest(r, QStringLiteral("payload"), p.error());
        return ReadResult<RealtimeSpeechModel>::failure(*r.error());
    }
    m.header = std::move(h).value();
    m.payload = std::move(p).value();
    // Any kind is accepted, so nothing can fail after this point and the result is a plain
    // success.
    m.ossKey = raw(o, "oss_key");
    return ReadResult<RealtimeSpeechModel>::success(std::move(m));
}

QJsonObject RealtimeSpeechModel::toJson() const {
    return {{QStringLiteral("header"), header.toJson()},
            {QStringLiteral("payload"), payload.toJson()},
            {QStringLiteral("oss_key"), rawOut(ossKey)}};
}

}  // namespace vorlen
