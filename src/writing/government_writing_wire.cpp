/*
 * Reads the answers about a generation's status and a note's writing record into plain structs;
 * what a record lacks stays unset instead of failing the read.
 */
#include "writing/government_writing_wire.h"

#include "writing/writing_json.h"

namespace vorlen::writing {

using namespace writing_json;

GovernmentWritingGenerationStatus GovernmentWritingGenerationStatus::fromJson(const QJsonObject& data) {
    GovernmentWritingGenerationStatus s;
    s.generationId = textOr(data, QStringLiteral("generation_id"));
    s.noteUniqueId = textOr(data, QStringLiteral("note_unique_id"));
    s.status = textOr(data, QStringLiteral("status"));
    s.outputMarkdown = textOr(data, QStringLiteral("output_markdown"));
    s.errorMessage = textOr(data, QStringLiteral("error_message"));
    return s;
}

// The comparison is exact, so an empty or unknown status is neither processing nor succeeded.
bool GovernmentWritingGenerationStatus::isProcessing() const {
    return status == QLatin1String("created") || status == QLatin1String("generating") ||
           status == QLatin1String("finalizing");
}

GovernmentWritingRecord GovernmentWritingRecord::fromJson(const QJsonObject& data) {
    GovernmentWritingRecord r;
    r.generationId = textOf(data, QStringLiteral("generation_id"));
    r.templateCode = textOf(data, QStringLiteral("template_code"));
    r.templateName = textOf(data, QStringLiteral("template_name"));
    r.formId = textOf(data, QStringLiteral("form_id"));
    r.formName = textOf(data, QStringLiteral("form_name"));
    r.version = asInt(data.value(QStringLiteral("version")));
    if (const auto at = textOf(data, QStringLiteral("generated_at"))) {
        // The time is tried as sent, then once more with each space replaced by a T, for a date
        // and time parted by a space. If both attempts fail, generatedAt stays unset and the rest
        // of the record is kept.
        QDateTime t = QDateTime::fromString(*at, Qt::ISODateWithMs);
        if (!t.isValid()) {
            t = QDateTime::fromString(QString(*at).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
        }
        if (t.isValid()) {
            r.generatedAt = t;
        }
    }
    return r;
}

}  // namespace vorlen::writing
