/*
 * Reads templates with their forms, fields and examples from JSON, and decides which examples a
 * form can offer. Reading is lenient: absent parts become defaults or stay unset, and an example
 * of the wrong shape is dropped without failing its form. Fitness is judged later, from
 * validExamples through isValidFor down to the rules of each field type, because an example can be
 * checked only against all fields of its form. isValidTextValue serves both a field's own text and
 * the free text behind a customize option.
 */
#include "writing/government_writing_template.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <algorithm>

#include "foundation/json_util.h"
#include "writing/writing_json.h"

namespace vorlen::writing {

using namespace writing_json;

namespace {

QList<GovernmentWritingField> fieldsOf(const QJsonValue& value) {
    QList<GovernmentWritingField> out;
    for (const QJsonObject& o : asMapList(value)) {
        out << GovernmentWritingField::fromJson(o);
    }
    return out;
}

// Matches the option's value exactly, letter case included; the label plays no part.
bool hasOptionValue(const GovernmentWritingField& field, const QString& value) {
    return std::any_of(field.options.begin(), field.options.end(),
                       [&value](const GovernmentWritingOption& o) { return o.value == value; });
}

// Tests the JSON kind before the content: a text for INPUT, TEXTAREA and RADIO, an array for
// CHECKBOX. A required field of any other type fails whatever its value, and with it the example.
bool isValidFieldValue(const GovernmentWritingField& field, const QJsonValue& value) {
    const QString type = field.upperType();
    if (type == QLatin1String("INPUT") || type == QLatin1String("TEXTAREA")) {
        return value.isString() && isValidTextValue(field, value.toString(), field.required);
    }
    if (type == QLatin1String("RADIO")) {
        if (!value.isString()) {
            return false;
        }
        const QString text = value.toString();
        // Blank text means that nothing is chosen. It has to be settled before the option lookup,
        // which would turn it down for an optional field as well.
        if (text.trimmed().isEmpty()) {
            return !field.required;
        }
        return hasOptionValue(field, text);
    }
    if (type == QLatin1String("CHECKBOX")) {
        if (!value.isArray()) {
            return false;
        }
        const QJsonArray list = value.toArray();
        if (field.required && list.isEmpty()) {
            return false;
        }
        QSet<QString> seen;
        for (const QJsonValue& e : list) {
            // With options a and b, ["a","b"] passes, while ["a","a"] fails as a repeat and
            // ["a","c"] as an unknown choice.
            if (!e.isString() || seen.contains(e.toString()) || !hasOptionValue(field, e.toString())) {
                return false;
            }
            seen.insert(e.toString());
        }
        return true;
    }
    // Unsupported types: the caller checks that an optional one is given nothing.
    return !field.required;
}

}  // namespace

GovernmentWritingInputConfig GovernmentWritingInputConfig::fromJson(const QJsonObject& json) {
    GovernmentWritingInputConfig c;
    c.inputType = textOf(json, QStringLiteral("inputType"));
    c.minValue = asInt(json.value(QStringLiteral("minValue")));
    c.maxValue = asInt(json.value(QStringLiteral("maxValue")));
    c.suffixText = textOf(json, QStringLiteral("suffixText"));
    c.errorMessage = textOf(json, QStringLiteral("errorMessage"));
    return c;
}

GovernmentWritingOption GovernmentWritingOption::fromJson(const QJsonObject& json) {
    return {textOr(json, QStringLiteral("label")), textOr(json, QStringLiteral("value")),
            isTrue(json, QStringLiteral("customize"))};
}

GovernmentWritingField GovernmentWritingField::fromJson(const QJsonObject& json) {
    GovernmentWritingField f;
    f.key = textOr(json, QStringLiteral("key"));
    f.label = textOr(json, QStringLiteral("label"));
    f.type = textOr(json, QStringLiteral("type"));
    f.required = isTrue(json, QStringLiteral("required"));
    // A limit below 1 is dropped: a maxLength of 0 means no limit, not a field that accepts no
    // text.
    if (const auto max = asInt(json.value(QStringLiteral("maxLength"))); max && *max >= 1) {
        f.maxLength = *max;
    }
    f.placeholder = textOf(json, QStringLiteral("placeholder"));
    f.defaultValue = textOf(json, QStringLiteral("defaultValue"));
    for (const QJsonObject& o : asMapList(json.value(QStringLiteral("options")))) {
        f.options << GovernmentWritingOption::fromJson(o);
    }
    if (const auto config = asMap(json.value(QStringLiteral("inputConfig")))) {
        f.inputConfig = GovernmentWritingInputConfig::fromJson(*config);
    }
    return f;
}

bool GovernmentWritingField::isSupported() const {
    const QString t = upperType();
    return t == QLatin1String("INPUT") || t == QLatin1String("TEXTAREA") || t == QLatin1String("RADIO") ||
           t == QLatin1String("CHECKBOX");
}

// Depends on the input config alone, not on the field's type, so the integer rule also covers the
// custom text of a RADIO or CHECKBOX field.
bool GovernmentWritingField::isInteger() const {
    return inputConfig && inputConfig->inputType &&
           inputConfig->inputType->toUpper() == QLatin1String("INTEGER");
}

bool isValidTextValue(const GovernmentWritingField& field, const QString& text, bool required) {
    const QString trimmed = text.trimmed();
    // Blank text ends the check here, so an optional field left blank is not measured against the
    // length or the integer bounds.
    if (trimmed.isEmpty()) {
        return !required;
    }
    // The length counts the text as given, outer spaces included, while the number below is parsed
    // from the trimmed text. With a maxLength of 3, " 12 " has 4 code points and fails although 12
    // itself would fit.
    if (field.maxLength && codePoints(text) > *field.maxLength) {
        return false;
    }
    if (field.isInteger()) {
        const auto n = parseIntegerText(trimmed);
        if (!n) {
            return false;
        }
        // isInteger has established that inputConfig is present. Both bounds are inclusive: with 1
        // and 10, the texts "1" and "10" pass and "11" fails.
        if (field.inputConfig->minValue && *n < *field.inputConfig->minValue) {
            return false;
        }
        if (field.inputConfig->maxValue && *n > *field.inputConfig->maxValue) {
            return false;
        }
    }
    return true;
}

// Brings a single value and a list to the same form, a list of texts, so that RADIO and CHECKBOX
// share one comparison.
bool selectsCustomize(const GovernmentWritingField& field, const QJsonValue& value) {
    QStringList texts;
    if (value.isArray()) {
        for (const QJsonValue& e : value.toArray()) {
            texts << json::textForm(e);
        }
    } else {
        // A null or missing value becomes the empty text, which matches only a customize option
        // whose own value is empty.
        texts << (value.isNull() || value.isUndefined() ? QString() : json::textForm(value));
    }
    return std::any_of(
        field.options.begin(), field.options.end(),
        [&texts](const GovernmentWritingOption& o) { return o.customize && texts.contains(o.value); });
}

std::optional<GovernmentWritingExample> GovernmentWritingExample::tryFromJson(const QJsonValue& json) {
    const auto map = asMap(json);
    if (!map) {
        return std::nullopt;
    }
    const auto values = asMap(map->value(QStringLiteral("values")));
    if (!values) {
        return std::nullopt;
    }
    QJsonObject custom;
    const QJsonValue rawCustom = map->value(QStringLiteral("customValues"));
    // Missing or null custom values mean that there are none; any other kind than a map makes the
    // example unusable.
    if (!rawCustom.isNull() && !rawCustom.isUndefined()) {
        const auto c = asMap(rawCustom);
        if (!c) {
            return std::nullopt;
        }
        for (auto it = c->begin(); it != c->end(); ++it) {
            // Custom values are free text in every field type, so their kind can be checked
            // already. The kind of an ordinary value depends on its field and waits for
            // isValidFor.
            if (!it.value().isString()) {
                return std::nullopt;
            }
        }
        custom = *c;
    }
    GovernmentWritingExample e;
    e.id = textOr(*map, QStringLiteral("id"));
    e.name = textOr(*map, QStringLiteral("name"));
    e.contentOrigin = textOr(*map, QStringLiteral("contentOrigin"));
    e.values = *values;
    e.customValues = custom;
    return e;
}

bool GovernmentWritingExample::isValidFor(const QList<GovernmentWritingField>& fields) const {
    if (contentOrigin != QLatin1String("fully_synthetic") || id.trimmed().isEmpty() ||
        name.trimmed().isEmpty()) {
        return false;
    }
    // A key that no field of the form has, in either map, rejects the example, as its value would
    // have no input to go to.
    QSet<QString> keys;
    for (const GovernmentWritingField& f : fields) {
        keys.insert(f.key);
    }
    for (const QJsonObject* map : {&values, &customValues}) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            if (!keys.contains(it.key())) {
                return false;
            }
        }
    }
    for (const GovernmentWritingField& f : fields) {
        const bool given = values.contains(f.key);
        // isValidFieldValue passes an optional field of an unsupported type whatever it holds, so
        // a value given for one has to be caught here.
        if (!f.isSupported() && !f.required && (given || customValues.contains(f.key))) {
            return false;
        }
        QJsonValue value;
        // A field the example leaves out is judged by what stands in for it: an empty list for
        // CHECKBOX, otherwise the default value or the empty text. A required CHECKBOX left out
        // thus fails, while a required INPUT passes if its default is valid.
        if (given) {
            value = values.value(f.key);
        } else if (f.upperType() == QLatin1String("CHECKBOX")) {
            value = QJsonArray();
        } else {
            value = f.defaultValue.value_or(QString());
        }
        if (!isValidFieldValue(f, value)) {
            return false;
        }
        // Custom text and customize option must come together. A chosen option needs text that is
        // not blank, even in an optional field, which is why true is passed; text without a chosen
        // option is refused too.
        if (selectsCustomize(f, value)) {
            const QJsonValue custom = customValues.value(f.key);
            if (!custom.isString() || !isValidTextValue(f, custom.toString(), true)) {
                return false;
            }
        } else if (customValues.contains(f.key)) {
            return false;
        }
    }
    return true;
}

GovernmentWritingForm GovernmentWritingForm::fromJson(const QJsonObject& json) {
    GovernmentWritingForm f;
    f.id = textOr(json, QStringLiteral("id"));
    f.name = textOr(json, QStringLiteral("name"));
    f.description = textOf(json, QStringLiteral("description"));
    f.exampleFieldKey = textOr(json, QStringLiteral("exampleFieldKey"));
    const QJsonValue examples = json.value(QStringLiteral("examples"));
    if (examples.isArray()) {
        for (const QJsonValue& e : examples.toArray()) {
            // An unusable example is skipped on its own, and the form keeps the others.
            if (auto example = GovernmentWritingExample::tryFromJson(e)) {
                f.examples << std::move(*example);
            }
        }
    }
    f.basicFields = fieldsOf(json.value(QStringLiteral("basicFields")));
    f.additionalFields = fieldsOf(json.value(QStringLiteral("additionalFields")));
    return f;
}

QList<GovernmentWritingField> GovernmentWritingForm::fields() const {
    return basicFields + additionalFields;
}

QList<GovernmentWritingExample> GovernmentWritingForm::validExamples() const {
    const QList<GovernmentWritingField> all = fields();
    const bool hasExampleField = std::any_of(all.begin(), all.end(), [this](const GovernmentWritingField& f) {
        return f.key == exampleFieldKey && f.isSupported();
    });
    QList<GovernmentWritingExample> out;
    if (!hasExampleField) {
        return out;
    }
    QSet<QString> offered;
    for (const GovernmentWritingExample& e : examples) {
        // The id is noted only once an example has passed. If two share an id and the first is
        // invalid, the second is still offered; if both are valid, the first wins.
        if (!offered.contains(e.id) && e.isValidFor(all)) {
            offered.insert(e.id);
            out << e;
        }
    }
    return out;
}

GovernmentWritingTemplateSummary GovernmentWritingTemplateSummary::fromJson(const QJsonObject& json) {
    GovernmentWritingTemplateSummary s;
    s.templateCode = textOr(json, QStringLiteral("template_code"));
    s.name = textOr(json, QStringLiteral("name"));
    s.version = asInt(json.value(QStringLiteral("version"))).value_or(0);
    s.description = textOf(json, QStringLiteral("description"));
    s.iconUrl = textOf(json, QStringLiteral("icon_url"));
    s.category = textOf(json, QStringLiteral("category"));
    s.hot = isTrue(json, QStringLiteral("hot"));
    s.sort = asInt(json.value(QStringLiteral("sort"))).value_or(0);
    return s;
}

GovernmentWritingTemplate GovernmentWritingTemplate::fromJson(const QJsonObject& json) {
    GovernmentWritingTemplate t;
    // The summary's keys and the forms lie in the same object. Assigning through the base
    // reference fills just the inherited part of the template.
    static_cast<GovernmentWritingTemplateSummary&>(t) = GovernmentWritingTemplateSummary::fromJson(json);
    t.title = textOf(json, QStringLiteral("title"));
    for (const QJsonObject& o : asMapList(json.value(QStringLiteral("forms")))) {
        t.forms << GovernmentWritingForm::fromJson(o);
    }
    return t;
}

}  // namespace vorlen::writing
