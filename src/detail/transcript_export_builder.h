#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "models/content_bean.h"
#include "models/content_item.h"
#include "models/media.h"
#include "models/transcript_segment.h"

namespace vorlen::detail {

/// The formats the detail's export writes.
enum class TranscriptExportFormat { pdf, word, markdown };

/// One image the user marked during the recording, with its times in milliseconds.
struct TranscriptExportImageMarker {
    Media media;
    std::optional<qint64> startTime;
    std::optional<qint64> endTime;
    std::optional<qint64> showTime;
};

/// The transcript as the ops of an export note: speaker, start time and text per segment, and
/// for PDF and Word the marked images after the segment they were taken in.
[[nodiscard]] ContentList buildTranscriptExportContentItems(TranscriptExportFormat format,
                                                            const QList<TranscriptExportImageMarker>& markers,
                                                            const QList<TranscriptSegment>& segments,
                                                            bool showSpeaker, bool showTimestamp);
/// The export note: the ops above, the note's identity, its title from its own text.
[[nodiscard]] ContentBean buildTranscriptExportBean(TranscriptExportFormat format,
                                                    const QList<TranscriptExportImageMarker>& markers,
                                                    const QList<TranscriptSegment>& segments,
                                                    bool showSpeaker, bool showTimestamp,
                                                    const ContentBean& note);
/// The first 10 CJK characters, Latin letters and digits of the text ops.
[[nodiscard]] QString shortTitleFromContent(const ContentList& ops);
/// The attachment to embed for a format: never a local file in Word, one that still exists in PDF.
[[nodiscard]] std::optional<Media> mediaForFormat(const Media& media, TranscriptExportFormat format);
[[nodiscard]] bool isLocalExportPath(const QString& path);
[[nodiscard]] bool localExportPathExists(const QString& path);
/// The image marks of the recording-marks answer ({"point": [...]}, possibly under "data").
[[nodiscard]] QList<TranscriptExportImageMarker> parseTranscriptExportImageMarkers(const QJsonValue& data,
                                                                                   const ContentBean& note);

}  // namespace vorlen::detail
