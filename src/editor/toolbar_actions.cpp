/*
 * Computes what the formatting toolbar shows and applies its commands to the document.
 * selectionStyle() merges character, toggled and line attributes into one object; isActive() and
 * currentLevel() read button states from it, and toggle() and applyIndentDelta() use them to
 * choose the next value. Changes go through formatText(), where a null value stands for removing
 * the attribute. The highlight part converts colours between numbers, attribute text and the
 * stored choice.
 */
#include "editor/toolbar_actions.h"

#include "editor/embed_catalogue.h"
#include "editor/key_value_access.h"
#include "editor/rich_text_controller.h"

#include <QDebug>

namespace vorlen::editor {

namespace {

const QString kList = QStringLiteral("list");

// Line attributes sit on the line break that ends the line, so the search runs forward to it: in
// "ab\ncd\n" offset 4 reads the break at 5. A caret at the very end is clamped back onto the last
// character. Text without a further break yields no attributes.
QJsonObject lineAttributes(const RichTextController& c, int offset) {
    const QString& t = c.plainText();
    const int nl = int(t.indexOf(QLatin1Char('\n'), std::clamp(offset, 0, int(t.size()) - 1)));
    return nl < 0 ? QJsonObject() : c.document()->attributesAt(nl);
}

}  // namespace

ToolbarSplit splitButtons(std::optional<double> width, ToolbarHostButtons host, bool openMenusDownward) {
    static const QList<ToolbarButtonType> order = {
        ToolbarButtonType::bold,      ToolbarButtonType::underline, ToolbarButtonType::highlight,
        ToolbarButtonType::ul,        ToolbarButtonType::ol,        ToolbarButtonType::check,
        ToolbarButtonType::divider,   ToolbarButtonType::indent,    ToolbarButtonType::heading,
        ToolbarButtonType::timestamp, ToolbarButtonType::emoji,     ToolbarButtonType::image,
        ToolbarButtonType::file};
    ToolbarSplit split;
    double remaining = width.value_or(std::numeric_limits<double>::infinity());
    for (ToolbarButtonType t : order) {
        // A host button without a callback is left out of both lists, so it takes no width and
        // does not appear in the overflow either.
        if ((t == ToolbarButtonType::timestamp && !host.timestamp) ||
            (t == ToolbarButtonType::emoji && !host.emoji) ||
            (t == ToolbarButtonType::image && !host.image) || (t == ToolbarButtonType::file && !host.file)) {
            continue;
        }
        double cost = t == ToolbarButtonType::file ? 28 : 32;
        if (!openMenusDownward && (t == ToolbarButtonType::highlight || t == ToolbarButtonType::divider)) {
            cost += 13;
        }
        if (remaining >= cost) {
            split.bar.append(t);
            remaining -= cost;
        } else {
            split.overflow.append(t);
        }
    }
    // Room for the three-dot button is made by giving up the last bar button; one is enough, as
    // the cheapest costs 28. With width 100, menus opening downward, three buttons leave 100 - 96
    // = 4, so highlight moves to the front of the overflow and bold and underline stay.
    if (!split.overflow.isEmpty() && remaining < 28 && !split.bar.isEmpty()) {
        split.overflow.prepend(split.bar.takeLast());
    }
    return split;
}

QJsonObject ToolbarActions::selectionStyle(const RichTextController& c, TextSelection s) {
    QJsonObject style;
    if (s.isCollapsed()) {
        if (s.start() > 0) {
            style = c.document()->attributesAt(s.start() - 1);
        }
        // Styles toggled at the caret but not yet typed win over those of the character before it.
        for (auto it = c.toggledStyle().begin(); it != c.toggledStyle().end(); ++it) {
            style.insert(it.key(), it.value());
        }
    } else {
        style = c.document()->attributesAt(s.start());
    }
    // A caret after a line break takes nothing inline from it.
    if (s.isCollapsed() && s.start() > 0 && c.plainText().at(s.start() - 1) == QLatin1Char('\n')) {
        style = c.toggledStyle();
    }
    // Merged last, so for a key present in both the line's value counts. A selection over several
    // lines is judged by its first line.
    const QJsonObject line = lineAttributes(c, s.start());
    for (auto it = line.begin(); it != line.end(); ++it) {
        style.insert(it.key(), it.value());
    }
    return style;
}

bool ToolbarActions::isActive(ToolbarButtonType type, const QJsonObject& style) {
    const QString list = style.value(kList).toString();
    switch (type) {
        case ToolbarButtonType::bold:
            return style.value(QStringLiteral("bold")).toBool();
        case ToolbarButtonType::underline:
            return style.value(QStringLiteral("underline")).toBool();
        case ToolbarButtonType::highlight:
            return HighlightColors::fromAttribute(style.value(QStringLiteral("background"))).has_value();
        case ToolbarButtonType::ul:
            return list == QLatin1String("bullet");
        case ToolbarButtonType::ol:
            return list == QLatin1String("ordered");
        case ToolbarButtonType::check:
            // Both states count as a check list, so pressing the button on a ticked item removes
            // the list instead of resetting the tick.
            return list == QLatin1String("unchecked") || list == QLatin1String("checked");
        case ToolbarButtonType::indent:
            return currentLevel(style, QStringLiteral("indent")) > 0;
        case ToolbarButtonType::heading:
            return currentLevel(style, QStringLiteral("header")) > 0;
        default:
            return false;
    }
}

void ToolbarActions::toggle(RichTextController& c, TextSelection s, ToolbarButtonType type) {
    // Read before anything changes, as it decides between setting and removing. The three list
    // kinds share the key "list": pressing ol on a bullet line finds ol inactive and overwrites
    // "bullet" with "ordered".
    const bool active = isActive(type, selectionStyle(c, s));
    QString key;
    QJsonValue value;
    switch (type) {
        case ToolbarButtonType::bold:
            key = QStringLiteral("bold");
            value = true;
            break;
        case ToolbarButtonType::underline:
            key = QStringLiteral("underline");
            value = true;
            break;
        case ToolbarButtonType::ul:
            key = kList;
            value = QStringLiteral("bullet");
            break;
        case ToolbarButtonType::ol:
            key = kList;
            value = QStringLiteral("ordered");
            break;
        case ToolbarButtonType::check:
            key = kList;
            value = QStringLiteral("unchecked");
            break;
        default:
            return;
    }
    c.formatText(s.start(), s.end() - s.start(), key, active ? QJsonValue(QJsonValue::Null) : value);
}

int ToolbarActions::currentLevel(const QJsonObject& style, const QString& key) {
    const QJsonValue v = style.value(key);
    // Accepts whole numbers only: 2 gives 2, while 2.5, the text "2" and a missing key give 0, the
    // same as no level.
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) ? v.toInt() : 0;
}

void ToolbarActions::applyHeaderLevel(RichTextController& c, TextSelection s, int level) {
    c.formatText(s.start(), s.end() - s.start(), QStringLiteral("header"),
                 level > 0 ? QJsonValue(level) : QJsonValue(QJsonValue::Null));
}

void ToolbarActions::applyIndentDelta(RichTextController& c, TextSelection s, int delta) {
    // The level comes from the start of the selection and is then written to all of it, so lines
    // of different depth end up equal. At 8 a delta of 1 stays at 8; at 1 a delta of -1 gives 0
    // and removes the attribute.
    const int level = std::clamp(currentLevel(selectionStyle(c, s), QStringLiteral("indent")) + delta, 0, 8);
    c.formatText(s.start(), s.end() - s.start(), QStringLiteral("indent"),
                 level > 0 ? QJsonValue(level) : QJsonValue(QJsonValue::Null));
}

int ToolbarActions::offsetAfterCurrentLine(const QString& text, int offset) {
    int total = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Each piece counts one more for its line break, which the last piece lacks, hence the
        // min(). In "ab\ncd" offset 1 gives 3, the start of the next line, and offset 4 gives
        // min(6, 5) = 5.
        total += int(line.size()) + 1;
        if (total >= offset) {
            return std::min(total, int(text.size()));
        }
    }
    return int(text.size());
}

void ToolbarActions::insertDivider(RichTextController& c) {
    int p = std::max(0, c.selection().baseOffset);
    const QString list = lineAttributes(c, p).value(kList).toString();
    if (list == QLatin1String("ordered") || list == QLatin1String("bullet") ||
        list == QLatin1String("checked") || list == QLatin1String("unchecked")) {
        // A caret at the very start of a line keeps that start.
        const QString& t = c.plainText();
        // Moves the divider behind the list item so that it does not cut the item in two. The
        // check for p == 0 matters because offsetAfterCurrentLine() would skip the first line.
        p = (p == 0 || t.at(p - 1) == QLatin1Char('\n')) ? p : offsetAfterCurrentLine(t, p);
    }
    // The three insertions build on each other's offsets and must keep this order. In "ab\ncd\n"
    // with "ab" a list line and the caret at 1, p becomes 3: the divider lands at 3, the breaks at
    // 4 and 5, and the caret at 6.
    c.replaceText(p, 0, Embeds::divider(), TextSelection::collapsed(p + 1), false);
    c.replaceText(p + 1, 0, QStringLiteral("\n"), TextSelection::collapsed(p + 2), false);
    c.replaceText(p + 2, 0, QStringLiteral("\n"), TextSelection::collapsed(p + 3), true);
    c.updateSelection(TextSelection::collapsed(p + 3));
    if (p + 2 < c.document()->length()) {
        // Removes line formats at the second new break, so that the line after the divider does
        // not carry on a list, heading or indent.
        for (const char* key :
             {"list", "blockquote", "code-block", "header", "align", "indent", "direction"}) {
            c.formatText(p + 2, 0, QString::fromLatin1(key), QJsonValue(QJsonValue::Null));
        }
    }
}

const QList<quint32>& HighlightColors::palette() {
    static const QList<quint32> colors = {0x80EAF512, 0x80FFCFD5, 0x80FFCFA9, 0x80FFEAA1,
                                          0x80DEFFA8, 0x80BCF4FE, 0x80BCDBFE, 0x80D4BBFF};
    return colors;
}

QString HighlightColors::colorText(quint32 argb) {
    // Padding to eight digits keeps a low alpha visible: 0x0012AB34 becomes "#0012ab34" and not a
    // six-digit text, which fromAttribute() would read as opaque.
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toLower();
}

std::optional<quint32> HighlightColors::stringToColor(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        t = t.mid(2);
    }
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, 16);
    // More than eight significant digits would not fit into ARGB and are refused instead of being
    // cut off.
    if (!ok || t.isEmpty() || v > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return quint32(v);
}

std::optional<quint32> HighlightColors::fromAttribute(const QJsonValue& background) {
    const QString t = background.toString();
    if (t.isEmpty() || t.compare(QLatin1String("#ffffff"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    QString hex = t.startsWith(QLatin1Char('#')) ? t.mid(1) : t;
    // Six digits carry no alpha and count as opaque: "#ffcfd5" becomes 0xFFFFCFD5. Eight digits
    // already start with the alpha.
    if (hex.size() == 6) {
        hex.prepend(QLatin1String("ff"));
    }
    return stringToColor(hex);
}

std::optional<quint32> HighlightColors::stored(const KeyValueAccess* store) {
    const QJsonValue v = store ? store->value(kStoreKey) : QJsonValue();
    // No store and no stored value both give the default colour; a value that is present but
    // unreadable gives none.
    if (v.isUndefined() || v.isNull()) {
        return stringToColor(kDefaultStored);
    }
    if (!v.isString()) {
        qWarning().noquote() << "Error parsing color: the stored value is not text";
        return std::nullopt;
    }
    return stringToColor(v.toString());
}

void HighlightColors::store(KeyValueAccess* store, quint32 argb) {
    if (store) {
        // Written without prefix or padding, which stringToColor() reads back unchanged:
        // 0x0012AB34 is stored as "12ab34" and returns as the same number, since no alpha is added
        // on that path.
        store->setValue(kStoreKey, QString::number(argb, 16));
    }
}

}  // namespace vorlen::editor
