/*
 * Edits tags and mentions in a rich text controller by combining text replacements with the "type"
 * attribute that marks a tag. Insertions made directly on the document are followed by
 * updateSelection(), because the caret has to be moved past them by hand. The editing helpers find
 * the affected range from the caret and the surrounding "#" and blanks.
 */
#include "editor/tag_helper.h"

#include "editor/embed_catalogue.h"
#include "editor/rich_text_controller.h"
#include "editor/text_patterns.h"

namespace vorlen::editor {

namespace {
const QString kType = QStringLiteral("type");
}

void TagHelper::insertTag(RichTextController& controller, const QString& name, int start, int length) {
    controller.replaceText(start, length, QString(), TextSelection::collapsed(start));
    controller.document()->replace(start, 0, QStringLiteral("#") + name + QLatin1Char(' '));
    // For "work" at 5 the text "#work " fills 5 to 10, so the caret goes to 5 + 4 + 2 = 11. The
    // mark below covers five characters and leaves the blank out, so it ends with the name.
    controller.updateSelection(TextSelection::collapsed(start + int(name.size()) + 2));
    controller.formatText(start, int(name.size()) + 1, kType, QStringLiteral("tag"));
}

void TagHelper::clearTag(RichTextController& controller) {
    const int c = controller.selection().baseOffset;
    const QString& t = controller.plainText();
    const qsizetype sp = c >= 0 ? t.indexOf(QLatin1Char(' '), c) : -1;
    if (c + 1 < t.size() && (t.at(c) == QLatin1Char('#') || t.at(c) == QLatin1Char('\n'))) {
        return;
    }
    // Without a blank after the caret there is no end for the range, and nothing is cleared.
    if (c >= 0 && c < t.size() && sp >= 0) {
        controller.formatText(c, int(sp) - c, kType, QJsonValue::Null);
    }
}

void TagHelper::handleTagEditing(RichTextController& controller) {
    const int c = controller.selection().baseOffset;
    if (c < 1) {
        return;
    }
    const QString& t = controller.plainText();
    const qsizetype i = t.lastIndexOf(QLatin1Char('#'), c - 1);
    if (i < 0 || (i > 0 && !isJsWhitespace(t.at(i - 1)))) {
        return;
    }
    const qsizetype sp = t.indexOf(QLatin1Char(' '), i);
    const int e = sp < 0 ? int(t.size()) : int(sp);
    // In "go #new item" the run is 3 to 7: a caret at 5 marks it, one at 9 lies beyond the blank
    // and changes nothing.
    if (i <= c && c <= e) {
        applyTagAttribute(int(i), e, controller);
    }
}

void TagHelper::applyTagAttribute(int start, int end, RichTextController& controller) {
    controller.formatText(start, end - start, kType, QJsonValue::Null);
    controller.formatText(start, end - start, kType, QStringLiteral("tag"));
}

void TagHelper::insertMention(RichTextController& controller, const QString& uniqueId, int start,
                              const QString& mark, const QString& title) {
    RichDocument* doc = controller.document();
    int caret = controller.selection().extentOffset;
    // The blank goes in behind the mark first, so `start` stays valid. With "@" at 4 and the caret
    // at 5, the mention takes 4, this blank 5 and the second one 6, and the caret ends at 7.
    doc->replace(caret, 0, QStringLiteral(" "));
    controller.updateSelection(TextSelection::collapsed(caret + 1));
    controller.replaceText(start, int(mark.size()), Embeds::mention(uniqueId, title),
                           TextSelection::collapsed(start + 1));
    caret = controller.selection().extentOffset + 1;
    controller.updateSelection(TextSelection::collapsed(caret));
    doc->replace(caret, 0, QStringLiteral(" "));
    controller.updateSelection(TextSelection::collapsed(caret + 1));
}

}  // namespace vorlen::editor
