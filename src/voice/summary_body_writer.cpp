/*
 * Writes the summary request as JSON text by appending to one QByteArray, without building a JSON
 * tree for the parts whose shape is known. recordingSummaryBody decides which keys appear and
 * calls appendServiceSegment for each transcript entry, which in turn calls appendWord for each
 * word. The value helpers add no separator, so their callers place the commas between members.
 * Word data of unknown shape goes through appendValue, which leaves numbers, arrays and objects to
 * Qt's own writer.
 */
#include "voice/summary_body_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen {

namespace {

constexpr const char* kHex = "0123456789abcdef";

// Text without lone surrogates, escaped, between no quotes.
void appendEscaped(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const char* run = p;  // the start of bytes copied as they are
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // The unsigned cast matters here: bytes of multi-byte UTF-8 are 0x80 and up and stay in
        // the run, where a signed char would be negative and be escaped.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Copies the untouched bytes before this one and starts the next run behind it, so the
        // escaped byte itself is not copied.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
            case '"':
                out.append("\\\"", 2);
                break;
            case '\\':
                out.append("\\\\", 2);
                break;
            case '\n':
                out.append("\\n", 2);
                break;
            case '\r':
                out.append("\\r", 2);
                break;
            case '\t':
                out.append("\\t", 2);
                break;
            case '\b':
                out.append("\\b", 2);
                break;
            case '\f':
                out.append("\\f", 2);
                break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, sizeof escaped);
            }
        }
    }
    out.append(run, end - run);
}

void appendString(QByteArray& out, const QString& text) {
    out.append('"');
    // A lone surrogate (a cut emoji) is kept as its \u escape, as the toolkit writes it; UTF-8
    // has no form for it.
    const QChar* const data = text.constData();
    const qsizetype n = text.size();
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (!c.isSurrogate()) {
            continue;
        }
        // A whole pair stays in the pending stretch and becomes one four-byte UTF-8 character; the
        // extra step skips its low half, which would otherwise be taken for a lone one.
        if (c.isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        appendEscaped(out, QStringView(data + from, i - from));
        const char16_t u = c.unicode();
        const char escaped[] = {
            '\\', 'u', kHex[(u >> 12) & 0xF], kHex[(u >> 8) & 0xF], kHex[(u >> 4) & 0xF], kHex[u & 0xF]};
        out.append(escaped, sizeof escaped);
        from = i + 1;
    }
    appendEscaped(out, QStringView(data + from, n - from));
    out.append('"');
}

void appendKey(QByteArray& out, const char* key) {
    out.append('"').append(key).append("\":", 2);
}

void appendNumber(QByteArray& out, qint64 n) {
    out.append(QByteArray::number(n));
}

// A value of unknown shape (the recogniser's raw word data): rare, written by the toolkit.
void appendValue(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out.append("null", 4);
            break;
        case QJsonValue::Bool:
            out.append(value.toBool() ? "true" : "false");
            break;
        case QJsonValue::String:
            appendString(out, value.toString());
            break;
        case QJsonValue::Double: {
            // The toolkit's number form, as an object member would be written.
            const QByteArray doc = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            // A bare number was wrapped in an array, as in [1.5], and the brackets are cut off
            // again.
            out.append(doc.mid(1, doc.size() - 2));
            break;
        }
        case QJsonValue::Array:
            out.append(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            break;
        case QJsonValue::Object:
            out.append(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            break;
    }
}

void appendWord(QByteArray& out, const RealTimeWords& w) {
    out.append('{');
    appendKey(out, "endTime");
    appendNumber(out, w.endTime);
    out.append(',');
    appendKey(out, "originalData");
    // An absent value is written as null, so a word has the same five keys each time.
    appendValue(out, w.originalData.value_or(QJsonValue(QJsonValue::Null)));
    out.append(',');
    appendKey(out, "speakerId");
    if (w.speakerId) {
        appendString(out, *w.speakerId);
    } else {
        out.append("null", 4);
    }
    out.append(',');
    appendKey(out, "startTime");
    appendNumber(out, w.startTime);
    out.append(',');
    appendKey(out, "text");
    appendString(out, w.text);
    out.append('}');
}

}  // namespace

void appendServiceSegment(QByteArray& out, const RealtimeShowModel& entry) {
    const RealtimePayload& p = entry.model.payload;
    const QString speaker = entry.speakerId();
    // A sentence the engine did not place falls back to where it started in the recording.
    const qint64 begin = p.beginTime >= 1 ? p.beginTime : static_cast<qint64>(entry.startTime.count());
    out.append('{');
    appendKey(out, "begin_time");
    appendNumber(out, begin);
    out.append(',');
    appendKey(out, "end_time");
    appendNumber(out, p.time);
    out.append(',');
    appendKey(out, "id");
    // The written id is one higher than the index: index 0 gives id 1.
    appendNumber(out, entry.index + 1);
    out.append(',');
    appendKey(out, "text");
    appendString(out, p.result);
    out.append(',');
    appendKey(out, "user_id");
    appendString(out, speaker);
    out.append(',');
    appendKey(out, "user_name");
    appendString(out, QStringLiteral("发言人 ") + speaker);
    out.append(',');
    appendKey(out, "words");
    out.append('[');
    // Missing words leave an empty array, not null.
    if (p.words) {
        bool first = true;
        for (const RealTimeWords& w : *p.words) {
            if (!first) {
                out.append(',');
            }
            first = false;
            appendWord(out, w);
        }
    }
    out.append("]}", 2);
}

QByteArray recordingSummaryBody(const ContentBean& note, const QList<ContentBean>& appendRecords,
                                const QList<RealtimeShowModel>& transcript,
                                const std::optional<VoiceTaskModel>& task) {
    bool spoken = false;
    qsizetype words = 0;
    for (const RealtimeShowModel& e : transcript) {
        // One entry with text is enough; entries with an empty result are then written too, so the
        // segments match the transcript one for one.
        spoken = spoken || !e.model.payload.result.isEmpty();
        words += e.model.payload.words ? e.model.payload.words->size() : 0;
    }
    const bool withSegments = spoken && task.has_value();
    QByteArray out;
    // For 100 entries with 1000 words in all this reserves 128 + 16000 + 96000 = 112128 bytes; too
    // low a guess costs only a reallocation.
    if (withSegments) {
        // About what a segment and a word take, so that the text is seldom moved as it grows.
        out.reserve(128 + transcript.size() * 160 + words * 96);
    }
    out.append('{');
    appendKey(out, "unique_id");
    appendString(out, note.unique_id.value_or(QString()));
    out.append(',');
    appendKey(out, "append_unique_ids");
    out.append('[');
    for (qsizetype i = 0; i < appendRecords.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        appendString(out, appendRecords.at(i).unique_id.value_or(QString()));
    }
    out.append("],", 2);
    appendKey(out, "file_id");
    // Just the first attachment counts, and the order of the tests keeps first() off an empty
    // list. Without an id there, file_id is null but the key stays.
    const bool hasFile = note.attachment && !note.attachment->isEmpty() && note.attachment->first().id;
    if (hasFile) {
        appendString(out, *note.attachment->first().id);
    } else {
        out.append("null", 4);
    }
    if (withSegments) {
        out.append(',');
        appendKey(out, "segments");
        out.append('[');
        for (qsizetype i = 0; i < transcript.size(); ++i) {
            if (i > 0) {
                out.append(',');
            }
            appendServiceSegment(out, transcript.at(i));
        }
        out.append(']');
        // Unlike file_id, task_id is left out when it is missing or empty.
        if (!task->taskId.value_or(QString()).isEmpty()) {
            out.append(',');
            appendKey(out, "task_id");
            appendString(out, *task->taskId);
        }
    }
    out.append('}');
    return out;
}

}  // namespace vorlen
