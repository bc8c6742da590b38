/*
 * Answers the template page's questions about categories, form values, titles and dictated text as
 * pure functions: the results depend only on the arguments. Form values start in defaultValues,
 * are checked field by field in validateField and compared with the defaults in
 * hasChangedFormData, which all pass over or reject unsupported fields. Dictation first fixes its
 * place with VoiceInsertion::at and then calls apply for a transcript, with lengthIn and leftIn
 * measuring in the same unit.
 */
#include "writing/template_writing_rules.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "writing/writing_json.h"

namespace vorlen::writing::writing_rules {

namespace {

// Null, an empty list and blank text count as empty. The number 0 and false do not, since they
// turn into the texts "0" and "false".
bool isEmptyValue(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    if (value.isArray()) {
        return value.toArray().isEmpty();
    }
    return value.toVariant().toString().trimmed().isEmpty();
}

QString textForm(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    return value.toVariant().toString();
}

}  // namespace

// Trimming serves only the blank test; a message that passes is returned with its own spacing.
QString errorMessage(const GovernmentWritingFailure& failure, const QString& fallback) {
    const QString message = failure.exception.message.trimmed();
    return message.isEmpty() ? fallback : failure.exception.message;
}

QString categoryOf(const GovernmentWritingTemplateSummary& summary) {
    if (summary.category && !summary.category->trimmed().isEmpty()) {
        return *summary.category;
    }
    return kOtherCategory;
}

QStringList categoriesOf(const QList<GovernmentWritingTemplateSummary>& templates) {
    QStringList out;
    for (const GovernmentWritingTemplateSummary& t : templates) {
        const QString category = categoryOf(t);
        if (!out.contains(category)) {
            out << category;
        }
    }
    return out;
}

// Only the first hot template is considered: if it has no category, the search stops and the first
// template of the list decides, even when a later hot one has a category.
QString initialCategory(const QList<GovernmentWritingTemplateSummary>& templates) {
    for (const GovernmentWritingTemplateSummary& t : templates) {
        if (t.hot || t.category == QStringLiteral("热门")) {
            if (t.category) {
                return *t.category;
            }
            break;
        }
    }
    if (!templates.isEmpty() && templates.first().category) {
        return *templates.first().category;
    }
    return kOtherCategory;
}

// A value that is not a list always gives exactly one element, so null yields a list holding ""
// and not an empty list.
QStringList selectionOf(const QJsonValue& value) {
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray()) {
            out << textForm(v);
        }
        return out;
    }
    return {textForm(value)};
}

QJsonObject defaultValues(const GovernmentWritingForm& form) {
    QJsonObject values;
    for (const GovernmentWritingField& field : form.fields()) {
        if (!field.isSupported()) {
            continue;
        }
        if (field.upperType() == QLatin1String("CHECKBOX")) {
            values.insert(field.key, QJsonArray());
        } else {
            values.insert(field.key, field.defaultValue.value_or(QString()));
        }
    }
    return values;
}

// The checks run in a fixed order and the first failure wins: unsupported type, missing required
// value, missing custom text, then the integer range. Custom text is demanded even for an optional
// field once its customize choice is selected.
std::optional<QString> validateField(const GovernmentWritingField& field, const QJsonObject& values,
                                     const QJsonObject& customValues) {
    if (!field.isSupported()) {
        return field.required ? std::optional<QString>(QStringLiteral("该表单需要升级新版本使用"))
                              : std::nullopt;
    }
    const QJsonValue value = values.value(field.key);
    if (field.required && isEmptyValue(value)) {
        return QStringLiteral("请填写") + field.label;
    }
    const bool custom = selectsCustomize(field, value);
    const QString customText = customValues.value(field.key).toString();
    if (custom && customText.trimmed().isEmpty()) {
        return QStringLiteral("请填写") + field.label + QStringLiteral("的自定义内容");
    }
    // Stays empty for choice fields without custom text, so the integer check below passes over
    // them.
    QString tested;
    const QString type = field.upperType();
    if (custom) {
        tested = customText;
    } else if (type == QLatin1String("INPUT") || type == QLatin1String("TEXTAREA")) {
        tested = textForm(value);
    }
    // Blank optional input passes. Bounds are inclusive and each may be absent: with a minimum of
    // 1 and a maximum of 10, " 7 " is trimmed and accepted, while "0", "11" and text that does not
    // parse are refused.
    if (field.isInteger() && !tested.trimmed().isEmpty()) {
        const std::optional<qint64> n = writing_json::parseIntegerText(tested.trimmed());
        const auto& config = *field.inputConfig;
        const bool ok =
            n && (!config.minValue || *n >= *config.minValue) && (!config.maxValue || *n <= *config.maxValue);
        if (!ok) {
            if (config.errorMessage && !config.errorMessage->isEmpty()) {
                return *config.errorMessage;
            }
            return QStringLiteral("请正确填写") + field.label;
        }
    }
    return std::nullopt;
}

// A list counts as changed when it holds anything, and its custom text is not looked at when it is
// empty. Other values are compared trimmed, so added outer spaces are no change.
bool hasChangedFormData(const GovernmentWritingForm& form, const QJsonObject& values,
                        const QJsonObject& customValues) {
    for (const GovernmentWritingField& field : form.fields()) {
        if (!field.isSupported()) {
            continue;
        }
        const QJsonValue value = values.value(field.key);
        if (value.isArray()) {
            if (!value.toArray().isEmpty()) {
                return true;
            }
            continue;
        }
        if (textForm(value).trimmed() != field.defaultValue.value_or(QString()).trimmed()) {
            return true;
        }
        if (!customValues.value(field.key).toString().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// For "## 通知" two marks are counted, the rest is trimmed and "通知" is returned. A first line of
// marks alone leaves nothing, so the template's name is used.
QString documentTitle(const QString& plainText, const std::optional<QString>& templateName) {
    QString line = plainText.section(QLatin1Char('\n'), 0, 0).trimmed();
    qsizetype hashes = 0;
    while (hashes < line.size() && line.at(hashes) == QLatin1Char('#')) {
        ++hashes;
    }
    if (hashes > 0) {
        line = line.mid(hashes).trimmed();
    }
    if (!line.isEmpty()) {
        return line;
    }
    return templateName ? *templateName : QStringLiteral("公文");
}

// An "e" followed by a combining accent is two code points but one grapheme. The finder returns -1
// past the end, which ends the loop and gives 0 for empty text.
qsizetype lengthIn(const QString& text, LengthUnit unit) {
    if (unit == LengthUnit::codePoints) {
        return writing_json::codePoints(text);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

QString leftIn(const QString& text, qsizetype count, LengthUnit unit) {
    if (count <= 0) {
        return {};
    }
    if (unit == LengthUnit::codePoints) {
        // Counts in UTF-16 units so that a surrogate pair is never split: for an emoji followed by
        // "a" and a count of 1, units becomes 2 and the whole emoji is kept.
        qsizetype units = 0;
        for (qsizetype seen = 0; units < text.size() && seen < count; ++seen) {
            units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        }
        return text.left(units);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

// Accepts a selection made backwards or reaching past the text: for "abcdef" with 5 and 2, the
// prefix is "ab" and the suffix "f", so "cde" is replaced.
VoiceInsertion VoiceInsertion::at(const QString& text, int selectionStart, int selectionEnd) {
    if (selectionStart < 0 || selectionEnd < 0) {
        return {text, {}};
    }
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(std::min(selectionStart, selectionEnd), 0, length);
    const qsizetype end = std::clamp<qsizetype>(std::max(selectionStart, selectionEnd), start, length);
    return {text.left(start), text.mid(end)};
}

// Only the transcript is shortened, never the text around it. With a limit of 10, a prefix of 4
// and a suffix of 3, a transcript of 5 is cut to 3; if the surroundings already fill the limit,
// nothing is inserted. The caret is in UTF-16 units whatever the limit's unit.
QString VoiceInsertion::apply(const QString& transcript, std::optional<qsizetype> maxLength, LengthUnit unit,
                              int* caret) const {
    QString inserted = transcript;
    if (maxLength) {
        const qsizetype own = lengthIn(transcript, unit);
        const qsizetype room =
            std::clamp<qsizetype>(*maxLength - lengthIn(prefix, unit) - lengthIn(suffix, unit), 0, own);
        inserted = leftIn(transcript, room, unit);
    }
    if (caret) {
        *caret = int(prefix.size() + inserted.size());
    }
    return prefix + inserted + suffix;
}

}  // namespace vorlen::writing::writing_rules
