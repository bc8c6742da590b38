#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::writing {

/// Input rules of a field.
struct GovernmentWritingInputConfig {
    std::optional<QString> inputType;
    std::optional<qint64> minValue;
    std::optional<qint64> maxValue;
    std::optional<QString> suffixText;
    std::optional<QString> errorMessage;

    [[nodiscard]] static GovernmentWritingInputConfig fromJson(const QJsonObject& json);
};

/// One choice of a RADIO or CHECKBOX field.
struct GovernmentWritingOption {
    QString label;
    QString value;
    bool customize = false;  // choosing it asks for free text, the field's custom value

    [[nodiscard]] static GovernmentWritingOption fromJson(const QJsonObject& json);
};

/// One input of a form. `type` is kept as sent; every test upper-cases it first.
struct GovernmentWritingField {
    QString key;
    QString label;
    QString type;
    bool required = false;
    std::optional<qint64> maxLength;  // code points; none without a limit
    std::optional<QString> placeholder;
    std::optional<QString> defaultValue;
    QList<GovernmentWritingOption> options;
    std::optional<GovernmentWritingInputConfig> inputConfig;

    [[nodiscard]] static GovernmentWritingField fromJson(const QJsonObject& json);
    [[nodiscard]] QString upperType() const { return type.toUpper(); }
    /// INPUT, TEXTAREA, RADIO or CHECKBOX in any letter case; the form shows no other field.
    [[nodiscard]] bool isSupported() const;
    [[nodiscard]] bool isInteger() const;
};

/// A complete set of sample values for one form.
class GovernmentWritingExample final {
public:
    /// The example, or none when the value is not usable (no "values" map, a custom value that
    /// is not a text, ...).
    [[nodiscard]] static std::optional<GovernmentWritingExample> tryFromJson(const QJsonValue& json);
    /// Whether the example fits a form of these fields (basic then additional).
    [[nodiscard]] bool isValidFor(const QList<GovernmentWritingField>& fields) const;

    QString id;
    QString name;
    QString contentOrigin;
    QJsonObject values;        // field key to a text or a list of texts
    QJsonObject customValues;  // field key to the free text of a chosen customize option
};

/// Whether a value chooses a customize option of the field (a list: any of its texts).
[[nodiscard]] bool selectsCustomize(const GovernmentWritingField& field, const QJsonValue& value);
/// A text value against the field's limits: blank only when not required, at most `maxLength`
/// code points, an integer within the bounds for an integer field.
[[nodiscard]] bool isValidTextValue(const GovernmentWritingField& field, const QString& text, bool required);

/// One writing type of a template.
struct GovernmentWritingForm {
    QString id;
    QString name;
    std::optional<QString> description;
    QString exampleFieldKey;
    QList<GovernmentWritingExample> examples;
    QList<GovernmentWritingField> basicFields;
    QList<GovernmentWritingField> additionalFields;

    [[nodiscard]] static GovernmentWritingForm fromJson(const QJsonObject& json);
    /// Basic fields, then additional ones.
    [[nodiscard]] QList<GovernmentWritingField> fields() const;
    /// The examples the form offers: valid ones, the first of each id, and none at all when the
    /// example field is missing or of an unsupported type.
    [[nodiscard]] QList<GovernmentWritingExample> validExamples() const;
};

/// One entry of the template catalogue.
struct GovernmentWritingTemplateSummary {
    QString templateCode;
    QString name;
    qint64 version = 0;
    std::optional<QString> description;
    std::optional<QString> iconUrl;
    std::optional<QString> category;
    bool hot = false;
    qint64 sort = 0;

    [[nodiscard]] static GovernmentWritingTemplateSummary fromJson(const QJsonObject& json);
};

/// A template with its forms.
struct GovernmentWritingTemplate : GovernmentWritingTemplateSummary {
    std::optional<QString> title;
    QList<GovernmentWritingForm> forms;

    [[nodiscard]] static GovernmentWritingTemplate fromJson(const QJsonObject& json);
};

}  // namespace vorlen::writing
