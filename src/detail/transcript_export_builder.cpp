/*
 * Turns a recording's transcript into the operations of an export note. Image marks are read from
 * the marks answer and joined with images from the note's own records; the builder then walks the
 * segments in order, writes label and text, and places marked images by their times. Each image
 * passes through a choice of file reference that the target format can use, and is left out when
 * there is none. The finished note takes its identity and a short title from the source note. The
 * functions keep no state between calls.
 */
#include "detail/transcript_export_builder.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>

#include "foundation/date_format_util.h"

namespace vorlen::detail {
namespace {

const char* const kSpeakerColors[8] = {"#58CEFF", "#EBB37F", "#DEC25B", "#7FDAC3",
                                       "#82AFEB", "#AC99E2", "#EA94CF", "#E6968C"};

// A speaker id that is missing or not a number is treated as 1 and gets the first colour.
QString speakerColor(const TranscriptSegment& segment) {
    qint64 n = 1;
    if (segment.userId) {
        bool ok = false;
        const qint64 parsed = segment.userId->trimmed().toLongLong(&ok);
        n = ok ? parsed : 1;
    }
    // Adding 8 before the second remainder keeps the index in 0 to 7 for ids below 1 as well. Id 1
    // gives 0, id 9 gives 0 again, and id 0 gives -1, then 7.
    const qint64 index = (((n - 1) % 8) + 8) % 8;
    return QString::fromLatin1(kSpeakerColors[index]);
}

QString startText(qint64 ms) {
    return formatMS(std::chrono::milliseconds(ms));
}

ContentItem textOp(const QString& text, bool bold = false, std::optional<QString> color = std::nullopt) {
    ContentItem op;
    op.insert = text;
    if (bold) {
        op.attributes.bold = true;
    }
    op.attributes.color = std::move(color);
    return op;
}

// The embed is stored as compact JSON text in insert: one "styled-image" key holding the media's
// JSON with a transcript_marker flag added.
ContentItem imageOp(const Media& media) {
    QJsonObject embed = media.toLongNoteJson();
    embed.insert(QStringLiteral("transcript_marker"), true);
    ContentItem op;
    op.insert = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("styled-image"), embed}}).toJson(QJsonDocument::Compact));
    op.attributes = Attributes::ofType(ElementType::image);
    return op;
}

// Accepts whole numbers and numeric strings: 12 and " 12 " give 12, while 12.5, other text and
// other JSON types give nullopt.
std::optional<qint64> integerOf(const QJsonValue& v) {
    QString text;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != static_cast<double>(static_cast<qint64>(d))) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    if (!v.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Lets ids arrive as text or as numbers, so 42 and "42" compare equal later. Other JSON types give
// an empty string.
QString textOf(const QJsonValue& v) {
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(static_cast<qint64>(v.toDouble()));
    }
    return {};
}

QString firstText(const QJsonObject& o, const char* a, const char* b) {
    const QString first = textOf(o.value(QLatin1String(a)));
    return first.isEmpty() ? textOf(o.value(QLatin1String(b))) : first;
}

}  // namespace

bool isLocalExportPath(const QString& path) {
    if (path.startsWith(u'/') || path.startsWith(QLatin1String("file:")) ||
        path.startsWith(QLatin1String("\\\\"))) {
        return true;
    }
    // A drive path needs an ASCII letter, a colon and a slash of either kind: "C:/a" counts as
    // local, "C:" and "http:" do not.
    return path.size() >= 3 && path.at(0).unicode() < 128 && path.at(0).isLetter() && path.at(1) == u':' &&
           (path.at(2) == u'/' || path.at(2) == u'\\');
}

bool localExportPathExists(const QString& path) {
    // QFileInfo needs a plain path, so a file URL is converted first; one that yields no local
    // path counts as not existing.
    const QString file = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
    return !file.isEmpty() && QFileInfo::exists(file);
}

std::optional<Media> mediaForFormat(const Media& media, TranscriptExportFormat format) {
    if (format == TranscriptExportFormat::markdown) {
        return std::nullopt;
    }
    const QString path = media.path.value_or(QString());
    // A path that is not local is used unchanged for both PDF and Word.
    if (!path.isEmpty() && !isLocalExportPath(path)) {
        return media;
    }
    // Only PDF may use a local file, and only while it exists; otherwise the remote candidates
    // below are tried, as they are for Word.
    if (format == TranscriptExportFormat::pdf && !path.isEmpty() && localExportPathExists(path)) {
        return media;
    }
    // The media's url is tried before its upload path, and the first that is set and not local
    // replaces the path in a copy. In Word, a media with path "C:/a.png" and a remote url is
    // returned with that url as its path.
    for (const std::optional<QString>& candidate :
         {media.url, media.uploadOssBean ? media.uploadOssBean->path : std::optional<QString>()}) {
        if (candidate && !candidate->isEmpty() && !isLocalExportPath(*candidate)) {
            Media copy = media;
            copy.path = *candidate;
            return copy;
        }
    }
    return std::nullopt;
}

ContentList buildTranscriptExportContentItems(TranscriptExportFormat format,
                                              const QList<TranscriptExportImageMarker>& markers,
                                              const QList<TranscriptSegment>& segments, bool showSpeaker,
                                              bool showTimestamp) {
    ContentList ops;
    const bool withImages = format != TranscriptExportFormat::markdown;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& s = segments.at(i);
        const bool last = i == segments.size() - 1;
        const QString speaker = s.speakerInfo();
        // A label carries the time only when the segment has one. With speakers switched on, a
        // segment without speaker text gets no label and no time.
        if (showSpeaker && !speaker.isEmpty()) {
            ops.append(textOp(s.avatarText() + u' ', true, speakerColor(s)));
            const QString tail = showTimestamp && s.beginTime
                                     ? QStringLiteral(" [") + startText(*s.beginTime) + QStringLiteral("]：")
                                     : QStringLiteral("：");
            ops.append(textOp(speaker + tail, true));
        } else if (!showSpeaker && showTimestamp && s.beginTime) {
            ops.append(textOp(startText(*s.beginTime) + QStringLiteral("："), true));
        }
        // The leading break puts the text on its own line below the label. The break after it ends
        // that line, and the one at the end of the loop leaves an empty line before the next
        // segment.
        ops.append(textOp(u'\n' + s.text));
        ops.append(textOp(QStringLiteral("\n")));
        if (withImages && s.beginTime) {
            // A segment's window runs up to 1 ms before the next one begins. With begins at 0 and
            // 5000 the first covers 0 to 4999, so an image shown at 5000 belongs to the second.
            // The last segment, or one whose successor has no begin time, uses its own end;
            // without that it takes no images.
            std::optional<qint64> windowEnd;
            if (!last && segments.at(i + 1).beginTime) {
                windowEnd = *segments.at(i + 1).beginTime - 1;
            } else {
                windowEnd = s.endTime;
            }
            if (windowEnd) {
                for (const TranscriptExportImageMarker& m : markers) {
                    // A mark needs all three times to be placed, although the end time itself is
                    // not compared.
                    if (!m.startTime || !m.endTime || !m.showTime) {
                        continue;
                    }
                    const bool inside = *m.showTime >= *s.beginTime && *m.showTime <= *windowEnd;
                    // The last segment also takes marks that start at or after its end, which
                    // would otherwise fit no window. If it runs from 5000 to 9000, a mark starting
                    // at 9500 is placed here.
                    const bool afterLast = last && *m.startTime >= *windowEnd;
                    if (!inside && !afterLast) {
                        continue;
                    }
                    // A mark without a usable file is left out together with its line break, so no
                    // empty line remains.
                    if (const std::optional<Media> media = mediaForFormat(m.media, format)) {
                        ops.append(imageOp(*media));
                        ops.append(textOp(QStringLiteral("\n")));
                    }
                }
            }
        }
        if (!last) {
            ops.append(textOp(QStringLiteral("\n")));
        }
    }
    return ops;
}

// Joins the kept characters across text operations and skips embeds, so "Hi, 你好 2024!" becomes
// "Hi你好2024". The inner break ends the current text at 10 characters, and the check at the top
// ends the walk. Text without kept characters gives an empty title.
QString shortTitleFromContent(const ContentList& ops) {
    QString title;
    for (const ContentItem& op : ops) {
        if (title.size() >= 10) {
            break;
        }
        if (!op.insert || op.isEmbed()) {
            continue;
        }
        for (const QChar c : *op.insert) {
            const char16_t u = c.unicode();
            const bool kept = (u >= 0x4E00 && u <= 0x9FA5) || (u >= u'a' && u <= u'z') ||
                              (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
            if (kept) {
                title.append(c);
                if (title.size() == 10) {
                    break;
                }
            }
        }
    }
    return title;
}

// Only the fields assigned here come from the source note. The title is made from that note's own
// content, not from the transcript, and is empty when the note has none.
ContentBean buildTranscriptExportBean(TranscriptExportFormat format,
                                      const QList<TranscriptExportImageMarker>& markers,
                                      const QList<TranscriptSegment>& segments, bool showSpeaker,
                                      bool showTimestamp, const ContentBean& note) {
    ContentBean out;
    out.content = buildTranscriptExportContentItems(format, markers, segments, showSpeaker, showTimestamp);
    out.unique_id = note.unique_id;
    out.parentId = note.parentId;
    out.type = note.type;
    out.tags = note.tags;
    out.is_collect = note.is_collect;
    out.status = note.status;
    out.is_todo = note.is_todo;
    out.title = shortTitleFromContent(note.content.value_or(ContentList()));
    return out;
}

QList<TranscriptExportImageMarker> parseTranscriptExportImageMarkers(const QJsonValue& data,
                                                                     const ContentBean& note) {
    QList<TranscriptExportImageMarker> out;
    QJsonValue body = data;
    // The answer may be wrapped in "data". When that key is missing or null, the object itself is
    // searched for "point".
    if (body.isObject() && !body.toObject().value(QLatin1String("data")).isNull() &&
        !body.toObject().value(QLatin1String("data")).isUndefined()) {
        body = body.toObject().value(QLatin1String("data"));
    }
    if (!body.isObject() || !body.toObject().value(QLatin1String("point")).isArray()) {
        return out;
    }
    // Maps a record's id to its first attachment. Records without an id are left out, so a point
    // without an id finds nothing; for a repeated id the later record wins.
    QHash<QString, Media> recordImages;
    for (const ContentBean& record : note.appendRecords) {
        const QString id = record.unique_id.value_or(QString());
        if (!id.isEmpty() && record.attachment && !record.attachment->isEmpty()) {
            recordImages.insert(id, record.attachment->first());
        }
    }
    const QJsonArray points = body.toObject().value(QLatin1String("point")).toArray();
    for (const QJsonValue& value : points) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject p = value.toObject();
        // Going through text accepts both 3 and "3"; a missing or unreadable type compares unequal
        // and is skipped.
        if (integerOf(QJsonValue(textOf(p.value(QLatin1String("type"))))) != 3) {
            continue;
        }
        const auto found = recordImages.constFind(textOf(p.value(QLatin1String("unique_id"))));
        const std::optional<Media> recordImage =
            found == recordImages.cend() ? std::nullopt : std::optional<Media>(*found);
        const QString fileId = firstText(p, "resource_file_id", "file_id");
        const QString ossPath = firstText(p, "resource_oss_path", "oss_path");
        std::optional<Media> image = recordImage;
        // A point's own file path takes precedence over the record's image, whose other fields are
        // kept as the base.
        if (!ossPath.isEmpty()) {
            Media m = recordImage.value_or(Media());
            m.path = ossPath;
            // Only a path starting with "http" also serves as the url. For another path the
            // record's url is kept, which leaves mediaForFormat() a fallback.
            m.url = ossPath.startsWith(QLatin1String("http"))
                        ? std::optional<QString>(ossPath)
                        : (recordImage ? recordImage->url : std::nullopt);
            m.id = !fileId.isEmpty() ? std::optional<QString>(fileId)
                                     : (recordImage ? recordImage->id : std::nullopt);
            image = m;
        }
        if (!image ||
            (image->path.value_or(QString()).isEmpty() && image->url.value_or(QString()).isEmpty())) {
            continue;
        }
        TranscriptExportImageMarker marker;
        marker.media = *image;
        // A time that is missing or not a whole number stays empty; the mark is still returned,
        // but the builder will not place it.
        marker.startTime = integerOf(p.value(QLatin1String("start_time")));
        marker.endTime = integerOf(p.value(QLatin1String("end_time")));
        marker.showTime = integerOf(p.value(QLatin1String("show_time")));
        out.append(marker);
    }
    return out;
}

}  // namespace vorlen::detail
