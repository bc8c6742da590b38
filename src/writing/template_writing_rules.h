#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "writing/government_writing_template.h"
#include "writing/government_writing_wire.h"

namespace vorlen::writing {

/// The rules of the template writing page that need no state: catalogue categories, form
/// defaults, validation, the changed-form test, the document's title and the text a dictation
/// writes between a prefix and a suffix.
namespace writing_rules {

inline const QString kOtherCategory = QStringLiteral("其他");

/// The failure's message when it is not blank, else the fallback.
[[nodiscard]] QString errorMessage(const GovernmentWritingFailure& failure, const QString& fallback);
/// The category a template is listed under: its own when not blank, else "其他".
[[nodiscard]] QString categoryOf(const GovernmentWritingTemplateSummary& summary);
/// The distinct categories in order of first appearance.
[[nodiscard]] QStringList categoriesOf(const QList<GovernmentWritingTemplateSummary>& templates);
/// The category selected when the catalogue arrives: the first hot template's, else the first
/// template's, else "其他".
[[nodiscard]] QString initialCategory(const QList<GovernmentWritingTemplateSummary>& templates);

/// The value as a list of texts (a list's elements, or the one text; "" for none).
[[nodiscard]] QStringList selectionOf(const QJsonValue& value);
/// Every supported field's default: an empty list for CHECKBOX, else its default text or "".
[[nodiscard]] QJsonObject defaultValues(const GovernmentWritingForm& form);
/// The message under one field, or none.
[[nodiscard]] std::optional<QString> validateField(const GovernmentWritingField& field,
                                                   const QJsonObject& values,
                                                   const QJsonObject& customValues);
/// Whether the form holds anything beyond its defaults.
[[nodiscard]] bool hasChangedFormData(const GovernmentWritingForm& form, const QJsonObject& values,
                                      const QJsonObject& customValues);
/// The first line of the plain text without its heading marks, else the template's name, else "公文".
[[nodiscard]] QString documentTitle(const QString& plainText, const std::optional<QString>& templateName);

/// How a limit on inserted text counts.
enum class LengthUnit { codePoints, graphemes };
[[nodiscard]] qsizetype lengthIn(const QString& text, LengthUnit unit);
/// The first `count` units of the text.
[[nodiscard]] QString leftIn(const QString& text, qsizetype count, LengthUnit unit);

/// A dictation's place in a text: what stands before and after the span it rewrites.
struct VoiceInsertion {
    QString prefix;
    QString suffix;

    /// The place for a selection (either end negative: the end of the text, nothing replaced).
    [[nodiscard]] static VoiceInsertion at(const QString& text, int selectionStart, int selectionEnd);
    /// The text with the transcript between prefix and suffix, the transcript cut to the room
    /// that `maxLength` leaves; `caret` receives the offset right after it.
    [[nodiscard]] QString apply(const QString& transcript, std::optional<qsizetype> maxLength,
                                LengthUnit unit, int* caret = nullptr) const;
};

}  // namespace writing_rules

}  // namespace vorlen::writing
