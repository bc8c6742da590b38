#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "models/content_bean.h"

namespace vorlen::exporting {

/// Turns a stored note into the Delta operations the PDF is laid out from: text runs with
/// their inline attributes, each line ended by a "\n" carrying the line's attributes, embeds
/// as maps.
class PdfDeltaProcessor final {
public:
    [[nodiscard]] static QJsonArray buildDeltaOpsFromContentBean(const ContentBean& note);
    /// The attributes the PDF reads, in map form.
    [[nodiscard]] static QJsonObject convertContentItemAttributes(const Attributes& attributes);
    /// The decoded embed when `insert` is the JSON text of one of the known embed kinds.
    [[nodiscard]] static std::optional<QJsonObject> embedOf(const QString& insert);
};

}  // namespace vorlen::exporting
