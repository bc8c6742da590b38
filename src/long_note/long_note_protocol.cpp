/*
 * Turns the long-note window's arguments into JSON and back, and writes JSON objects as compact
 * text. An absent note, draft or time goes out as null, and the reader takes these parts only when
 * they have the expected JSON type, so null comes back as absent. The reader reports no error to
 * its caller.
 */
#include "long_note/long_note_protocol.h"

#include <QJsonDocument>

namespace vorlen::long_note {

QString jsonText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject LongNoteWindowArgs::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("windowType"), kWindowType);
    json.insert(QStringLiteral("windowId"), 3);
    json.insert(QStringLiteral("note"), note ? QJsonValue(note->toJson()) : QJsonValue());
    json.insert(QStringLiteral("draftModel"), draftModel ? QJsonValue(draftModel->toJson()) : QJsonValue());
    json.insert(QStringLiteral("appVersionNumber"), appVersionNumber);
    json.insert(QStringLiteral("isSafetyBox"), isSafetyBox);
    json.insert(QStringLiteral("createTime"), createTime ? QJsonValue(*createTime) : QJsonValue());
    json.insert(QStringLiteral("textScale"), QString::number(textScale));
    return json;
}

LongNoteWindowArgs LongNoteWindowArgs::fromJson(const QJsonObject& json) {
    LongNoteWindowArgs args;
    if (const QJsonValue note = json.value(QStringLiteral("note")); note.isObject()) {
        if (ReadResult<ContentBean> read = ContentBean::fromJson(note.toObject()); read.ok()) {
            args.note = std::move(read).value();
        }
    }
    if (const QJsonValue draft = json.value(QStringLiteral("draftModel")); draft.isObject()) {
        if (Result<controls::NoteDraftModel> read = controls::NoteDraftModel::fromJson(draft.toObject());
            read.ok()) {
            args.draftModel = std::move(read).value();
        }
    }
    args.appVersionNumber = json.value(QStringLiteral("appVersionNumber")).toString();
    args.isSafetyBox = json.value(QStringLiteral("isSafetyBox")).toBool(false);
    // The number is read as a double, which holds whole numbers exactly up to 2^53; null or a text
    // leaves the time unset.
    if (const QJsonValue time = json.value(QStringLiteral("createTime")); time.isDouble()) {
        args.createTime = static_cast<qint64>(time.toDouble());
    }
    // The scale travels as text: "1.25" reads as 1.25, while "0", "abc", a missing key or a plain
    // JSON number gives 1.0.
    bool ok = false;
    const double scale = json.value(QStringLiteral("textScale")).toString().toDouble(&ok);
    args.textScale = ok && scale > 0 ? scale : 1.0;
    return args;
}

}  // namespace vorlen::long_note
