/*
 * Turns pasted text or HTML into edits at the caret. `smartPaste` reads the clipboard and picks a
 * route; HTML is first rewritten to Markdown, and Markdown becomes a delta composed through the
 * controller. Plain text goes in directly, but when it holds "#" runs it is inserted piece by
 * piece and the runs are marked as tags. The routes that compose stop when the controller refuses
 * the change, before the caret is moved.
 */
#include "editor/paste_routes.h"

#include "editor/html_to_markdown.h"
#include "editor/markdown_to_delta.h"
#include "editor/paste_detection.h"
#include "editor/rich_text_controller.h"
#include "editor/text_patterns.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPaste, "vorlen.editor.paste", QtInfoMsg)

namespace vorlen::editor {

void PasteRoutes::pasteText(const QString& text, RichTextController& controller) {
    if (PasteDetection::isProbablyMarkdown(text)) {
        qCInfo(lcPaste) << "粘贴内容识别为 Markdown";
        pasteMarkdownText(text, controller);
        return;
    }
    if (PasteDetection::holdsFormula(text)) {
        pasteMarkdownText(text, controller);
        return;
    }
    // Plain text replaces the selected range: with 4 to 7 selected, pasting "abcde" removes 3
    // characters and puts the caret at 9.
    const TextSelection sel = controller.selection();
    controller.replaceText(sel.start(), sel.end() - sel.start(), text,
                           TextSelection::collapsed(sel.start() + int(text.size())));
}

int PasteRoutes::insertedTextLength(const Delta& delta) {
    int n = 0;
    for (const auto& op : delta.ops()) {
        if (op.isTextInsert()) {
            n += int(op.text.size());
        }
    }
    return n;
}

void PasteRoutes::pasteMarkdownText(const QString& text, RichTextController& controller) {
    // One offset serves the conversion and the final caret: at 10, with text inserts of 5
    // characters, the caret ends at 15.
    const int e = controller.selection().extentOffset;
    const Delta delta = MarkdownToDelta::pasteConversion(text, e);
    if (!controller.compose(delta, controller.selection())) {
        return;  // over the length cap: refused whole
    }
    controller.updateSelection(TextSelection::collapsed(e + insertedTextLength(delta)));
}

void PasteRoutes::pasteTextWithTags(const QString& textIn, RichTextController& controller) {
    if (PasteDetection::isProbablyMarkdown(textIn) || PasteDetection::holdsFormula(textIn)) {
        pasteMarkdownText(textIn, controller);
        return;
    }
    const QString text = PasteDetection::removeCitation(textIn);
    static const QRegularExpression runs(jsPattern(QStringLiteral("#\\S+")));
    auto it = runs.globalMatch(text);
    if (!it.hasNext()) {
        pasteText(text, controller);
        return;
    }
    RichDocument* doc = controller.document();
    int p = controller.selection().start();
    // The runs go in piece by piece; the length cap judges the whole text at once.
    if (!controller.allowsReplace(p, 0, text)) {
        return;
    }
    // `last` walks the pasted text and `p` the document. For "a #b c" pasted at 0, the gap "a "
    // moves `p` to 2, the tag "#b" to 4 and the rest " c" to 6.
    qsizetype last = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        const QString gap = text.mid(last, m.capturedStart() - last);
        if (!gap.isEmpty()) {
            doc->replace(p, 0, gap);
            p += int(gap.size());
        }
        const QString tag = m.captured(0);
        doc->replace(p, 0, tag);
        // The mark is set after the insert, since `RichDocument::replace` drops "type" from what
        // inserted text inherits; for the same reason the gap after a tag stays unmarked.
        doc->format(p, int(tag.size()), QStringLiteral("type"), QStringLiteral("tag"));
        p += int(tag.size());
        controller.updateSelection(TextSelection::collapsed(p));
        last = m.capturedEnd();
    }
    const QString rest = text.mid(last);
    if (!rest.isEmpty()) {
        doc->replace(p, 0, rest);
        p += int(rest.size());
        controller.updateSelection(TextSelection::collapsed(p));
    }
}

QCoro::Task<> PasteRoutes::smartPaste(RichTextController& controllerRef, ClipboardSource* source,
                                      QString plainText) {
    // The controller may be deleted while the clipboard is read, so only the guarded pointer is
    // used from here on. `plainText` is taken by value and lives in the coroutine.
    QPointer<RichTextController> controller(&controllerRef);
    std::optional<ClipboardReading> reading;
    // The clipboard is read even when `plainText` is given, because its HTML still takes part in
    // the choice below.
    if (source) {
        reading = co_await source->currentClipboardData();
    }
    if (!controller) {
        co_return;
    }
    std::optional<QString> text;
    if (!plainText.isEmpty()) {
        text = plainText;
    } else if (reading) {
        text = reading->plainText;
    }
    const bool hasHtml =
        reading && reading->isHtml && reading->formattedContent && !reading->formattedContent->isEmpty();
    if (text && !text->isEmpty()) {
        // Strong Markdown beats HTML, HTML beats weak Markdown, and text with neither gets the tag
        // route. A source that copies Markdown along with its HTML is thus pasted from the
        // Markdown.
        const bool definitely = PasteDetection::isDefinitelyMarkdown(*text);
        const bool probably = PasteDetection::isProbablyMarkdown(*text);
        if (definitely) {
            pasteMarkdownText(*text, *controller);
        } else if (hasHtml) {
            pasteHtmlText(*reading->formattedContent, *controller);
        } else if (probably) {
            pasteMarkdownText(*text, *controller);
        } else {
            pasteTextWithTags(*text, *controller);
        }
    } else if (hasHtml) {
        pasteHtmlText(*reading->formattedContent, *controller);
    }
}

QString PasteRoutes::preprocessHtmlForBold(const QString& html) {
    // The start tag as the pattern "<(name)(...)style="...font-weight: bold..."(...)>" gives it; the
    // content runs to the first closing tag of the same name. That closing tag is searched once per
    // name and remembered, so thousands of such tags a page never closes cost one read of it
    // (the single pattern with its back reference reread the rest of the page for each of them).
    static const QRegularExpression start(
        QStringLiteral(
            "<([a-zA-Z0-9]+)([^>]*)style=\"[^\"]*font-weight[\\s]*:[\\s]*(bold|bolder|[7-9]00|1000)"
            "[^\"]*\"([^>]*)>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // The lower-case name → its first closing tag at or after the last search (-1: none left).
    QHash<QString, qsizetype> closings;
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    // The subject is checked once, by the first search; a later search starts where one matched.
    const auto next = [&](bool first) {
        return start.match(html, from, QRegularExpression::NormalMatch,
                           first ? QRegularExpression::NoMatchOption
                                 : QRegularExpression::DontCheckSubjectStringMatchOption);
    };
    // A span with a bold style around "Hi" becomes a strong element around "Hi", and the span's
    // other attributes are lost. Tags inside the copied content are not examined, because the
    // search resumes after the closing tag.
    for (QRegularExpressionMatch m = next(true); m.hasMatch(); m = next(false)) {
        const QString name = m.captured(1).toLower();
        const QString closing = QStringLiteral("</") + name + QLatin1Char('>');
        auto known = closings.find(name);
        // A remembered position is stale once it lies before the end of the current start tag, and
        // is then searched again. A -1 stays valid, since the search only moves forward and what
        // was missing then is missing later.
        if (known == closings.end() || (*known >= 0 && *known < m.capturedEnd())) {
            known = closings.insert(name, html.indexOf(closing, m.capturedEnd(), Qt::CaseInsensitive));
        }
        if (*known < 0) {
            // Without a closing tag the text stays as it is; moving one character on lets a tag
            // that starts inside this match be found.
            from = m.capturedStart() + 1;
            continue;
        }
        out += QStringView(html).mid(copied, m.capturedStart() - copied);
        out += QStringLiteral("<strong>");
        out += QStringView(html).mid(m.capturedEnd(), *known - m.capturedEnd());
        out += QStringLiteral("</strong>");
        copied = from = *known + closing.size();
    }
    if (copied == 0) {
        return html;
    }
    out += QStringView(html).mid(copied);
    return out;
}

QString PasteRoutes::unescapeMarkdownFromHtml(const QString& markdown) {
    QString t = markdown;
    // Undoing the escapes lets Markdown typed as text in the HTML take effect: "\# Title" becomes
    // "# Title" and reads as a heading. Escapes not listed here keep their backslash.
    t.replace(QStringLiteral("\\*\\*"), QStringLiteral("**"));
    t.replace(QStringLiteral("\\*"), QStringLiteral("*"));
    t.replace(QStringLiteral("\\#"), QStringLiteral("#"));
    t.replace(QStringLiteral("\\>"), QStringLiteral(">"));
    t.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    t.replace(QStringLiteral("\\["), QStringLiteral("["));
    t.replace(QStringLiteral("\\]"), QStringLiteral("]"));
    return t;
}

void PasteRoutes::pasteHtmlText(const QString& html, RichTextController& controller) {
    const QString bolded = preprocessHtmlForBold(html);
    const QString markdown = unescapeMarkdownFromHtml(HtmlToMarkdown::convert(bolded));
    if (markdown.isEmpty() && !html.trimmed().isEmpty()) {
        // Nothing readable came out: fall back to the fragment's text.
        qCWarning(lcPaste) << "HTML 粘贴失败: "
                           << "empty conversion"
                           << "\n";
        // Only tags are cut here; the tag route then checks what is left for Markdown and "#"
        // runs.
        static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
        QString plain = bolded;
        plain.remove(tags);
        pasteTextWithTags(plain.trimmed(), controller);
        return;
    }
    const int e = controller.selection().extentOffset;
    const Delta delta = MarkdownToDelta::pasteConversion(markdown, e);
    if (!controller.compose(delta, controller.selection())) {
        return;  // over the length cap: refused whole
    }
    controller.updateSelection(TextSelection::collapsed(e + insertedTextLength(delta)));
}

}  // namespace vorlen::editor
