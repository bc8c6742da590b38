#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "detail/transcript_export_builder.h"
#include "models/content_bean.h"

namespace vorlen {
class DioManager;
}

namespace vorlen::detail {

class NoteDetailLogic;

/// What the export menu exports: the note's own content (a media note's summary) or its transcript.
enum class NoteExportMenuSource { summary, transcript };

/// The PDF and Word writers; the export feature implements them. Without one the menu offers
/// neither row.
class NoteExportServices {
public:
    virtual ~NoteExportServices() = default;
    /// `documentType` 1 for an official document.
    virtual QCoro::Task<> exportPdf(ContentBean note, std::optional<int> documentType) = 0;
    /// An ordinary Word file: the note's title, no document type.
    virtual QCoro::Task<> exportWord(ContentBean note) = 0;
    /// The Word file of an official document: no title, document type 1.
    virtual QCoro::Task<> exportGovernmentDocument(ContentBean note) = 0;
};

/// Carries out one choice of the detail's export menu. Every export reports its own outcome
/// (toasts); none of them fails towards the caller.
class NoteDetailExportHandler final {
public:
    NoteDetailExportHandler(NoteDetailLogic* logic, DioManager* api, NoteExportServices* services);

    QCoro::Task<> exportPdf(NoteExportMenuSource source);
    QCoro::Task<> exportWord(NoteExportMenuSource source);
    QCoro::Task<> exportMarkdown(NoteExportMenuSource source);
    QCoro::Task<> exportAudio();

    /// The first attachment not taken from a link whose path or address is set.
    [[nodiscard]] static std::optional<Media> primaryAudioMedia(const ContentBean& note);
    /// The attachment's name (else its path's last part, else "audio") with ".mp3" unless it has it.
    [[nodiscard]] static QString audioFileName(const Media& media);
    /// The Markdown text of a note's content ops.
    [[nodiscard]] static QString markdownOf(const ContentBean& note);

private:
    QCoro::Task<std::optional<ContentBean>> transcriptBeanOrNull(TranscriptExportFormat format);

    QPointer<NoteDetailLogic> _logic;
    DioManager* _api = nullptr;
    NoteExportServices* _services = nullptr;
};

/// The image marks of the note's recording ("/v1/block/point/<id>"); none on any failure.
QCoro::Task<QList<TranscriptExportImageMarker>> loadTranscriptExportImageMarkers(ContentBean note,
                                                                                 DioManager* api);

}  // namespace vorlen::detail
