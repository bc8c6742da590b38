/*
 * Turns transcription states, sizes, durations and note fields into the texts, widths and
 * yes-or-no answers that media controls show. linkRowState and blockState pick a state from a
 * report or an attachment, with -1 for none, and parseStatusText and isParsing interpret such a
 * state. The media_rules part decides from note type, first attachment, status and archive state
 * whether transcription is offered.
 */
#include "controls/media/media_texts.h"

#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vorlen::controls::media_texts {

QString parseStatusText(qint64 state, std::optional<double> progress, bool retryText) {
    switch (state) {
        case 0:
        case 1:
            // The progress is already a percentage and is only rounded: 45.6 gives "总结中 46%".
            if (progress) {
                return QStringLiteral("总结中 ") + QString::number(qRound64(*progress)) + QLatin1Char('%');
            }
            return QStringLiteral("总结中");
        case 2:
            return QStringLiteral("查看总结");
        case 3:
            return retryText ? QStringLiteral("点击重试") : QStringLiteral("总结失败");
        default:
            return QStringLiteral("AI总结");
    }
}

bool isParsing(qint64 state) {
    return state == 0 || state == 1;
}

qint64 linkRowState(const std::optional<AiParseReport>& report, const Media* attachment) {
    if (report && report->embeddingStatus) {
        return *report->embeddingStatus;
    }
    // A report without a status falls through to the attachment: if that holds 2, the result is 2,
    // where blockState gives -1.
    if (attachment && attachment->embeddingStatus) {
        return *attachment->embeddingStatus;
    }
    return -1;
}

qint64 blockState(const std::optional<AiParseReport>& report, const Media* attachment) {
    // A report settles the answer even when it carries no status; the attachment counts only when
    // there is no report.
    if (report) {
        return report->embeddingStatus.value_or(-1);
    }
    if (attachment && attachment->embeddingStatus) {
        return *attachment->embeddingStatus;
    }
    return -1;
}

QString videoSizeString(std::optional<qint64> bytes) {
    if (!bytes) {
        return QStringLiteral("未知");
    }
    const double b = double(*bytes);
    const double gb = b / (1024.0 * 1024.0 * 1024.0);
    // The unit is chosen before rounding: 1,572,864 bytes are 1.5 MB, below 1 GB, and show as
    // "2MB".
    if (gb >= 1) {
        return QString::number(qRound64(gb)) + QStringLiteral("GB");
    }
    const double mb = b / (1024.0 * 1024.0);
    if (mb >= 1) {
        return QString::number(qRound64(mb)) + QStringLiteral("MB");
    }
    // Small sizes stay in KB, so 500 bytes show as "0KB". The lower bound keeps a negative size
    // from showing a minus sign.
    return QString::number(std::max<qint64>(0, qRound64(b / 1024.0))) + QStringLiteral("KB");
}

QString videoDurationString(std::optional<qint64> seconds) {
    if (!seconds) {
        return {};
    }
    const qint64 d = std::max<qint64>(0, *seconds);
    const qint64 hours = (d / 3600) % 24;
    // Both parts are padded to two digits: 65 s gives "01:05" and 3725 s gives "1:02:05".
    const QString rest = QStringLiteral("%1:%2")
                             .arg((d / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(d % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + rest : rest;
}

double voiceWidthFactor(qint64 seconds) {
    // At 3 s the logarithm is log2(1) = 0 and the factor 0.3; at 40 s it is log2(2) = 1 and the
    // factor 0.6.
    const double f = 0.3 + 0.3 * std::log2(1.0 + (double(seconds) - 3.0) / 37.0);
    // From -34 s down the logarithm's argument is 0 or less, giving infinity or NaN. std::clamp
    // would let a NaN through, so this test must come first.
    if (!std::isfinite(f)) {
        return 0.3;
    }
    return std::clamp(f, 0.3, 0.6);
}

double voiceBarWidth(qint64 seconds, bool polished, double base, double minimum) {
    // The minimum applies after the extra 20: a base of 200 at 3 s, polished, gives 60 + 20 = 80,
    // which a minimum of 100 raises to 100.
    return std::max(minimum, base * voiceWidthFactor(seconds) + (polished ? 20.0 : 0.0));
}

bool isPolishSuccess(const ContentBean& note) {
    // A value that is not a JSON boolean reads as false.
    const bool success = note.attr && note.attr->value(QStringLiteral("isPolishSuccess")).toBool(false);
    return success && (!note.soundType || *note.soundType == 1);
}

qint64 firstDuration(const ContentBean& note) {
    if (!note.attachment || note.attachment->isEmpty()) {
        return 0;
    }
    return note.attachment->first().duration.value_or(0);
}

}  // namespace vorlen::controls::media_texts

namespace vorlen::controls::media_rules {

namespace {

// The first attachment qualifies: a file id and a path with an extension of the list, within
// the size limit (a missing size counts as 0).
bool firstAttachmentParsable(const ContentBean& note, const QStringList& extensions, qint64 maxBytes) {
    if (!note.attachment || note.attachment->isEmpty()) {
        return false;
    }
    const Media& first = note.attachment->first();
    const QString path = first.path.value_or(QString());
    // Without the dot test, lastIndexOf would give -1 below and a path of just "mp3" would pass as
    // its own extension. A size equal to the limit still qualifies.
    if (!first.id || !first.path || !path.contains(QLatin1Char('.')) || first.size.value_or(0) > maxBytes) {
        return false;
    }
    return extensions.contains(path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower());
}

}  // namespace

bool isAIParseAudioFile(const ContentBean& note) {
    static const QStringList kAudio{"mp3", "wav", "m4a", "wma", "aac", "ogg", "amr", "flac", "aiff"};
    return note.type.value_or(QString()) == QLatin1String("file") &&
           firstAttachmentParsable(note, kAudio, kMaxParseAudioBytes);
}

bool isAIParseVideo(const ContentBean& note) {
    // "ogg" is in the audio list too; the note type decides which list applies.
    static const QStringList kVideo{"mp4", "wmv",  "m4v", "flv",  "rmvb", "dat", "mov",
                                    "mkv", "webm", "avi", "mpeg", "3gp",  "ogg"};
    const QString type = note.type.value_or(QString());
    return (type == QLatin1String("video") || type == QLatin1String("textAndVideo")) &&
           firstAttachmentParsable(note, kVideo, kMaxParseVideoBytes);
}

bool isShowAIParse(const ContentBean& note) {
    // A missing status counts as 1, the value required here.
    return (isAIParseAudioFile(note) || isAIParseVideo(note)) && note.status.value_or(1) == 1 &&
           note.archiveStatus == NoteArchiveStatus::NOT_ARCHIVE;
}

}  // namespace vorlen::controls::media_rules
