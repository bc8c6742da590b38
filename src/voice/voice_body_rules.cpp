/*
 * Derives what a voice body shows and what its polish and summary requests send, all from a note
 * that is only read. The functions hold no state, so a caller asks again after the note changes.
 * Audio id, length and bar width rest on the first attachment, while a missing sound type counts
 * as 1 wherever it is read. The transcribed check comes first for both the transcript and the
 * action row.
 */
#include "voice/voice_body_rules.h"

#include <algorithm>
#include <cmath>

#include "controls/media/media_texts.h"
#include "foundation/date_format_util.h"
#include "sync/handlers/note_store_writes.h"

namespace vorlen::voice_body {

namespace {

// The pointer reaches into the note's own list, so it holds only while the note lives and that
// list is unchanged. Null covers both an absent and an empty list.
const Media* firstAttachment(const ContentBean& note) {
    return note.attachment && !note.attachment->isEmpty() ? &note.attachment->first() : nullptr;
}

bool shortVoice(const ContentBean& note) {
    const qint64 t = note.soundType.value_or(1);
    return t == 1;
}

}  // namespace

QString audioIdOf(const ContentBean& note) {
    // An empty file id is treated like a missing one and falls through to the note's id.
    if (const Media* m = firstAttachment(note); m && m->id && !m->id->isEmpty()) {
        return *m->id;
    }
    return note.unique_id.value_or(QString());
}

qint64 lengthOf(const ContentBean& note) {
    const Media* m = firstAttachment(note);
    return m ? std::max<qint64>(0, m->duration.value_or(0)) : 0;
}

double widthFactorOf(const ContentBean& note) {
    // An attachment of zero length still goes through voiceWidthFactor; the fixed factor is for
    // notes with no attachment.
    return firstAttachment(note) ? controls::media_texts::voiceWidthFactor(lengthOf(note))
                                 : kNoAttachmentFactor;
}

bool isRecording(const ContentBean& note) {
    const qint64 t = note.soundType.value_or(1);
    return t == 2 || t == 3;
}

bool showsSummaryEntrance(const ContentBean& note, bool aiOffered) {
    return isRecording(note) && aiOffered;
}

int barWidth(const ContentBean& note, bool entrance) {
    const double base = entrance ? kBarBaseWithEntrance : kBarBase;
    const bool polished = note.polishStatus() == PolishStateEnum::polishComplete;
    // The 20 is added before rounding. Without an attachment, a polished note gets 0.2 × 620 + 20
    // = 144, or 160 with the entrance.
    return int(std::lround(widthFactorOf(note) * base + (polished ? 20.0 : 0.0)));
}

QString badgeAsset(const ContentBean& note) {
    if (isRecording(note)) {
        return QStringLiteral("assets/svg/ic_ai_recording_icon.svg");
    }
    if (note.soundType.value_or(1) == 4) {
        return QStringLiteral("assets/ic_real_time_speech.png");
    }
    return QStringLiteral("assets/svg/ic_short_voice_marking.svg");
}

QString timeText(qint64 length, const std::optional<AudioPlayInfo>& record) {
    if (record && record->playState == AudioPlayState::playing) {
        // Raising a negative total to 0 keeps the clamp's bounds in order. With a total of 60,
        // progress 75 gives 0 and progress -5 gives 60.
        const qint64 total = std::max<qint64>(0, record->totalDuration);
        return DateFormatUtil::formatSeconds(std::clamp<qint64>(total - record->currentProgress, 0, total));
    }
    return DateFormatUtil::formatSeconds(length);
}

TransTexting transStateOf(const ContentBean& note) {
    // isTranscribed asks isTransTextStatus for every note, so outside the vault it can differ from
    // the stored state returned here.
    if (note.isVault.value_or(0) == 1) {
        return note_writes::isTransTextStatus(note);
    }
    return note.isTranslationText.value_or(TransTexting::unTransText);
}

bool isTranscribed(const ContentBean& note) {
    return note_writes::isTransTextStatus(note) == TransTexting::transTextSuccess;
}

bool showsTranscript(const ContentBean& note, bool editing, bool showText) {
    return isTranscribed(note) && !editing && showText;
}

ActionRow actionRowFor(const ContentBean& note) {
    if (!isTranscribed(note)) {
        return ActionRow::none;
    }
    if (shortVoice(note)) {
        switch (note.polishStatus()) {
            case PolishStateEnum::notStart:
                return ActionRow::polish;
            case PolishStateEnum::polishUnderway:
                return ActionRow::polishing;
            case PolishStateEnum::polishError:
                return ActionRow::polishFailed;
            case PolishStateEnum::polishComplete:
                return ActionRow::toggleOnly;
        }
    }
    // A missing summary status counts as 0 and so offers the summary again; sound type 4 falls
    // past both branches to the toggle.
    if (isRecording(note) && note.summaryStatus.value_or(0) != 1) {
        return ActionRow::resummary;
    }
    return ActionRow::toggleOnly;
}

QString polishText(const ContentBean& note) {
    QString joined;
    for (const ContentItem& item : note.content.value_or(ContentList{})) {
        if (item.insert && !item.isEmbed()) {
            joined += *item.insert;
        }
    }
    QString out;
    out.reserve(joined.size());
    for (int i = 0; i < joined.size(); ++i) {
        // Looking back in the joined text lets a backslash ending one insert keep the break that
        // starts the next. The test for index 0 prevents a read before the start, so a leading
        // break is dropped.
        if (joined.at(i) == QLatin1Char('\n') && (i == 0 || joined.at(i - 1) != QLatin1Char('\\'))) {
            continue;
        }
        out += joined.at(i);
    }
    return out;
}

std::optional<QJsonObject> polishBody(const ContentBean& note) {
    const Media* m = firstAttachment(note);
    // Unlike audioIdOf, this does not fall back to the note's unique id.
    if (!m || !m->id || m->id->isEmpty()) {
        return std::nullopt;
    }
    PolishRequestModel model;
    model.uniqueId = *m->id;
    model.result = polishText(note);
    model.category =
        polish::categoryForNoteType(note.type.value_or(QString())).value_or(PolishCategory::shortVoice);
    return model.toJson();
}

QJsonObject summaryBody(const ContentBean& note, const std::optional<QJsonArray>& segments,
                        const std::optional<QString>& taskId) {
    QJsonObject body;
    body.insert(QStringLiteral("unique_id"), note.unique_id.value_or(QString()));
    QJsonArray appended;
    for (const ContentBean& r : note.appendRecords) {
        appended.append(r.unique_id.value_or(QString()));
    }
    body.insert(QStringLiteral("append_unique_ids"), appended);
    // A present but empty task id still sends the segments, without "task_id"; an absent one sends
    // neither.
    if (segments && !segments->isEmpty() && taskId) {
        body.insert(QStringLiteral("segments"), *segments);
        if (!taskId->isEmpty()) {
            body.insert(QStringLiteral("task_id"), *taskId);
        }
    }
    return body;
}

}  // namespace vorlen::voice_body
