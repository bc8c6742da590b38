/*
 * Turns raw note operations into typed content items and derives plain texts, tag names, counts
 * and quote lists from them. For items, runs are first normalised and joined, then cut recursively
 * by the rules, while embed maps become items directly. Tag listing uses the same normalised runs,
 * so both paths see a tag split over several runs as one. The functions share constant keys and
 * patterns but no changing state, so they can be called in any order.
 */
#include "models/note_text.h"

#include "foundation/cons.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vorlen::note_text {

namespace {

const QString kInsert = QStringLiteral("insert");
const QString kAttributes = QStringLiteral("attributes");
const QString kType = QStringLiteral("type");

bool isPlainText(ElementType t) {
    return t == ElementType::text || t == ElementType::tag || t == ElementType::link;
}

// Makes runs comparable by dropping null attributes and the types "tag" and "text", which the
// rules work out again from the text. Other types stay, since splitFrom still reads them. A value
// that is not a map counts as no attributes.
QJsonObject normalizedAttributes(const QJsonValue& value) {
    QJsonObject a = value.isObject() ? value.toObject() : QJsonObject();
    const QJsonValue type = a.value(kType);
    if (type == QJsonValue(QStringLiteral("tag")) || type == QJsonValue(QStringLiteral("text"))) {
        a.remove(kType);
    }
    for (auto it = a.begin(); it != a.end();) {
        // Erasing returns the iterator to the next entry, so the loop must not advance again after
        // a removal.
        it = it.value().isNull() ? a.erase(it) : std::next(it);
    }
    return a;
}

// Copies the operations with their text runs' formatting normalised, then joins neighbouring
// text runs of equal formatting (a tag split over runs is whole again).
QJsonArray normalizeRuns(const QJsonArray& operations) {
    QJsonArray normal;
    for (const QJsonValue& v : operations) {
        // An entry that is not a map becomes an empty operation and keeps its place;
        // splitWithPatternsText later turns it into an item without an insert.
        QJsonObject op = v.toObject();
        if (op.value(kInsert).isString()) {
            const QJsonObject a = normalizedAttributes(op.value(kAttributes));
            if (a.isEmpty()) {
                op.remove(kAttributes);
            } else {
                op.insert(kAttributes, a);
            }
        }
        normal.append(op);
    }
    if (normal.size() < 2) {
        return normal;
    }
    QJsonArray merged;
    for (const QJsonValue& v : normal) {
        const QJsonObject op = v.toObject();
        if (!merged.isEmpty() && op.value(kInsert).isString()) {
            // The last run is a copy, so the joined text has to be written back with replace. For
            // example, "#wo" and "rk" with equal attributes become "#work", which a tag pattern
            // can then match whole. An embed in between stops the joining.
            QJsonObject last = merged.last().toObject();
            if (last.value(kInsert).isString() &&
                last.value(kAttributes).toObject() == op.value(kAttributes).toObject()) {
                last.insert(kInsert, last.value(kInsert).toString() + op.value(kInsert).toString());
                merged.replace(merged.size() - 1, last);
                continue;
            }
        }
        merged.append(op);
    }
    return merged;
}

// An attribute map that cannot be read gives default attributes instead of an error. A given type
// is set last, so it overrides the one in the map.
Attributes attributesFrom(const QJsonObject& map, std::optional<ElementType> type = std::nullopt) {
    auto read = Attributes::fromJson(map);
    Attributes a = read.ok() ? std::move(read).value() : Attributes{};
    if (type) {
        a.type = *type;
    }
    return a;
}

// The table is searched in order, so the first listed key wins if an embed holds several. Most
// kinds store the whole embed as compact JSON text, while a tag stores just its name, or no insert
// when the name is not a string.
ContentItem embedItem(const QJsonObject& embed) {
    static const std::pair<const char*, ElementType> kinds[] = {
        {"styled-image", ElementType::image}, {"styled-video", ElementType::video},
        {"styled-file", ElementType::file},   {"styled-audio", ElementType::audio},
        {"styled-tag", ElementType::tag},     {"table", ElementType::table},
        {"latex-math", ElementType::formula},
    };
    const QString text = QString::fromUtf8(QJsonDocument(embed).toJson(QJsonDocument::Compact));
    for (const auto& [key, type] : kinds) {
        if (!embed.contains(QLatin1String(key))) {
            continue;
        }
        if (type == ElementType::tag) {
            const QJsonValue name = embed.value(QLatin1String(key)).toObject().value(QStringLiteral("name"));
            return {name.isString() ? std::optional<QString>(name.toString()) : std::nullopt,
                    Attributes::ofType(ElementType::tag)};
        }
        return {text, Attributes::ofType(type)};
    }
    // Note mentions and every other embed are quotes.
    return {text, Attributes::ofType(ElementType::quote)};
}

void splitFrom(const QString& text, const QList<RuleBean>& rules, qsizetype ruleIndex, const QJsonObject& map,
               ContentList& out);

// A match of up to 20 units, sign included, stays whole. A longer one gives a tag of its first 21
// units plus a space, and the rest starts again at the first rule. A match of 30 units thus leaves
// 9 to split. Each restart works on a shorter text, so the recursion ends.
ContentList tagItems(const QString& match, const QList<RuleBean>& rules, const QJsonObject& map) {
    ContentList out;
    if (match.size() <= kMaxTagLength) {
        out.append({match, attributesFrom(map, ElementType::tag)});
        return out;
    }
    out.append({match.left(kMaxTagLength + 1) + QLatin1Char(' '), attributesFrom(map, ElementType::tag)});
    splitFrom(match.mid(kMaxTagLength + 1), rules, 0, map, out);
    return out;
}

ContentItem linkItem(const QString& match, const QJsonObject& map) {
    static const QRegularExpression scheme(QStringLiteral("^(?:(?:https?|ftp)://|www\\.)"));
    if (scheme.match(match).hasMatch()) {
        Attributes a = attributesFrom(map, ElementType::link);
        a.link = match;
        return {match, a};
    }
    if (Cons::domainTLDCheck().match(match).hasMatch()) {
        return {match, Attributes::ofType(ElementType::link)};
    }
    return {match, Attributes::ofType(ElementType::text)};
}

// Applies one rule and passes the pieces between its matches to the next, so earlier rules take
// precedence and matched text is not offered to later ones. If a rule matches units 4 to 6 of a
// text of 10, units 0 to 3 and 7 to 9 go on. Items are appended in text order because the gap
// before a match is handled first.
void splitFrom(const QString& text, const QList<RuleBean>& rules, qsizetype ruleIndex, const QJsonObject& map,
               ContentList& out) {
    const QJsonValue typeValue = map.value(kType);
    const ElementType runType = elementTypeFromName(
        typeValue.isString() ? std::optional<QString>(typeValue.toString()) : std::nullopt);
    // Blank pieces, empty ones included, skip the remaining rules and keep the run's own
    // attributes. Those of a run typed as a tag are dropped.
    if (text.trimmed().isEmpty()) {
        if (runType != ElementType::tag) {
            out.append({text, attributesFrom(map)});
        }
        return;
    }
    if (ruleIndex >= rules.size()) {
        // No rule is left for this piece. Media and table runs keep their type; other types, such
        // as link, become text because no rule confirmed them here.
        const bool keep = runType == ElementType::image || runType == ElementType::audio ||
                          runType == ElementType::file || runType == ElementType::video ||
                          runType == ElementType::table;
        out.append({text, attributesFrom(map, keep ? runType : ElementType::text)});
        return;
    }
    const RuleBean& rule = rules.at(ruleIndex);
    qsizetype pos = 0;
    auto it = rule.regExp.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        splitFrom(text.mid(pos, m.capturedStart() - pos), rules, ruleIndex + 1, map, out);
        const QString match = m.captured(0);
        if (rule.type == ElementType::tag) {
            out.append(tagItems(match, rules, map));
        } else if (rule.type == ElementType::link) {
            out.append(linkItem(match, map));
        } else {
            out.append({match, attributesFrom(map, rule.type)});
        }
        pos = m.capturedEnd();
    }
    // Handles the tail after the last match, or the whole text when the rule matched nothing.
    splitFrom(text.mid(pos), rules, ruleIndex + 1, map, out);
}

}  // namespace

ContentList splitWithPatterns(const QString& text, const QList<RuleBean>& rules,
                              const QJsonObject& attributes) {
    ContentList out;
    splitFrom(text, rules, 0, attributes, out);
    return out;
}

ContentList splitWithPatternsText(const QJsonArray& operations, const QList<RuleBean>& rules) {
    ContentList out;
    if (operations.isEmpty()) {
        return out;
    }
    // Stands in for runs whose attributes normalizeRuns removed as empty, so they are split as
    // text.
    static const QJsonObject kDefaultMap{{kType, QStringLiteral("text")}};
    for (const QJsonValue& v : normalizeRuns(operations)) {
        const QJsonObject op = v.toObject();
        const QJsonValue insert = op.value(kInsert);
        if (insert.isString()) {
            const QJsonValue a = op.value(kAttributes);
            splitFrom(insert.toString(), rules, 0, a.isObject() ? a.toObject() : kDefaultMap, out);
        } else if (insert.isObject()) {
            out.append(embedItem(insert.toObject()));
        } else {
            out.append({std::nullopt, Attributes{}});
        }
    }
    return out;
}

QStringList getTagLists(const QJsonArray& operations) {
    QStringList names;
    for (const QJsonValue& v : normalizeRuns(operations)) {
        const QJsonValue insert = v.toObject().value(kInsert);
        if (!insert.isString()) {
            continue;
        }
        auto it = Cons::tagPattern().globalMatch(insert.toString());
        while (it.hasNext()) {
            const QString match = it.next().captured(0);
            // Uses the same cut as tagItems: a match of 25 units gives the 20 after the sign. The
            // remainder is not searched again, and repeated names stay in the list.
            names << (match.size() <= kMaxTagLength ? match.mid(1).trimmed()
                                                    : match.left(kMaxTagLength + 1).mid(1));
        }
    }
    return names;
}

QString getCopyValue(const ContentList& items) {
    QString text;
    for (const auto& item : items) {
        if (isPlainText(item.attributes.type) && item.insert) {
            text += *item.insert;
        }
    }
    return text.trimmed();
}

// Works on the operations as they come, without normalising. A run with an attribute map but no
// known type name is left out, unlike a run with no attributes at all.
QString getCopyValue(const QJsonArray& operations) {
    QString text;
    for (const QJsonValue& v : operations) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject op = v.toObject();
        const QJsonValue insert = op.value(kInsert);
        if (!insert.isString()) {
            continue;
        }
        if (!op.contains(kAttributes)) {
            text += insert.toString();
            continue;
        }
        const QJsonValue type = op.value(kAttributes).toObject().value(kType);
        const auto kind = type.isString() ? enumFromName<ElementType>(type.toString()) : std::nullopt;
        if (kind && isPlainText(*kind)) {
            text += insert.toString();
        }
    }
    return text.trimmed();
}

qint64 calculateNoteWordsNumber(const ContentList& items) {
    // A line feed right after a backslash is kept and counted. The inserts are joined first, so
    // the backslash may end one item and the line feed start the next.
    static const QRegularExpression unescapedLineFeed(QStringLiteral("(?<!\\\\)\\n"));
    QString text;
    for (const auto& item : items) {
        if (isPlainText(item.attributes.type) && item.insert) {
            text += *item.insert;
        }
    }
    text.remove(unescapedLineFeed);
    return text.size();
}

QString removeWhitespaceAndNewlines(const QString& text) {
    static const QRegularExpression blanks(QLatin1Char('[') + Cons::whiteSpaceClass() + QStringLiteral("]+"));
    QString out = text;
    out.remove(blanks);
    return out;
}

QList<QJsonObject> getBlockQuoteList(const QJsonArray& operations, const QString& uniqueId) {
    QList<QJsonObject> quotes;
    QSet<QString> seen;
    for (const QJsonValue& v : operations) {
        // Each toObject gives an empty map for a value of another kind, so text runs and other
        // embeds fall out at the check below.
        const QJsonValue mention =
            v.toObject().value(kInsert).toObject().value(QStringLiteral("styled-embedQuote-mention"));
        if (!mention.isObject()) {
            continue;
        }
        const QJsonObject m = mention.toObject();
        const QJsonValue id = m.value(QStringLiteral("unique_id"));
        // The id's text form is the key for spotting duplicates, while the original id value is
        // what gets stored. The first mention supplies the title.
        const QString key = json::textForm(id);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        quotes.append(QJsonObject{{QStringLiteral("quote_unique_id"), id},
                                  {QStringLiteral("unique_id"), uniqueId},
                                  {QStringLiteral("title"), m.value(QStringLiteral("title"))}});
    }
    return quotes;
}

QString getContentStr(const ContentList& items, std::optional<int> length) {
    QString out;
    for (const ContentItem& item : items) {
        if (length && out.size() >= *length) {
            break;
        }
        const ElementType t = item.attributes.type;
        if ((t == ElementType::text || t == ElementType::tag || t == ElementType::link) && item.insert) {
            out += *item.insert;
        }
    }
    // The last insert may overshoot the limit, so the result is cut here: "abc" and "defg" with
    // length 5 give "abcde".
    return length && out.size() > *length ? out.left(*length) : out;
}

QString processString(const QString& text) {
    const qsizetype n = text.size();
    if (n <= 500) {
        return text;
    }
    // For 900 units the pieces start at 0, 300 and 600 and make 498 units. From 801 on a third is
    // at least 267, so pieces of 166 cannot overlap. Lengths of 501 to 800 and above 2000 take the
    // first 500.
    if (n >= 801 && n <= 2000) {
        const qsizetype third = n / 3;
        return text.mid(0, 166) + text.mid(third, 166) + text.mid(2 * third, 166);
    }
    return text.left(500);
}

// Compares from the start only: "abcd" and "abXY" give "XY". The result is empty when b equals a
// or is a prefix of it.
QString findDifferentPart(const QString& a, const QString& b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < shorter && a[i] == b[i]) {
        ++i;
    }
    return b.mid(i);
}

}  // namespace vorlen::note_text
