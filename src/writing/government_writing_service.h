#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "writing/generation_stream.h"
#include "writing/government_writing_template.h"
#include "writing/government_writing_wire.h"

namespace vorlen {
class CancelToken;
class DioManager;
}  // namespace vorlen

namespace vorlen::writing {

/// The client of the official-document writing API. It keeps no state between calls; every
/// operation ends in a result or a failure to show (or the caller's own cancellation).
class GovernmentWritingService final {
public:
    /// The longest wait for the generation stream's head, and the longest silence inside it.
    static constexpr int kGenerateHeadTimeoutMs = 30 * 1000;
    static constexpr int kGenerateReceiveTimeoutMs = 720 * 1000;

    explicit GovernmentWritingService(DioManager& client) : _client(&client) {}

    [[nodiscard]] QCoro::Task<WritingResult<QList<GovernmentWritingTemplateSummary>>> loadTemplates() const;
    [[nodiscard]] QCoro::Task<WritingResult<GovernmentWritingTemplate>> loadTemplate(
        QString templateCode) const;
    /// Streams one generation. `onMeta` and `onDelta` run inside the read, in stream order,
    /// before the result; none runs after a failure or a cancellation through `cancel`.
    [[nodiscard]] QCoro::Task<WritingResult<GovernmentWritingGenerationResult>> generate(
        QJsonObject body, QPointer<CancelToken> cancel, GenerationStream::MetaCallback onMeta,
        GenerationStream::DeltaCallback onDelta) const;
    [[nodiscard]] QCoro::Task<WritingResult<GovernmentWritingGenerationStatus>> loadGenerationStatus(
        QString requestId) const;
    /// The record of a note this feature generated; none for any other note.
    [[nodiscard]] QCoro::Task<WritingResult<std::optional<GovernmentWritingRecord>>> findRecordByNote(
        QString noteUniqueId) const;
    [[nodiscard]] QCoro::Task<WritingResult<>> saveNoteContent(QString noteUniqueId, int wordCount,
                                                               QJsonArray operations) const;

private:
    DioManager* _client;
};

}  // namespace vorlen::writing
