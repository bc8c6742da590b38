#include "editor/paste_routes.h"

#include "editor/html_to_markdown.h"
#include "editor/markdown_to_delta.h"
#include "editor/paste_detection.h"
#include "editor/rich_text_controller.h"
#include "editor/text_patterns.h"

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
    QPointer<RichTextController> controller(&controllerRef);
    std::optional<ClipboardReading> reading;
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
    static const QRegularExpression bold(
        QStringLiteral(
            "<([a-zA-Z0-9]+)([^>]*)style=\"[^\"]*font-weight[\\s]*:[\\s]*(bold|bolder|[7-9]00|1000)"
            "[^\"]*\"([^>]*)>(.*?)<\\/\\1>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString out = html;
    out.replace(bold, QStringLiteral("<strong>\\5</strong>"));
    return out;
}

QString PasteRoutes::unescapeMarkdownFromHtml(const QString& markdown) {
    QString t = markdown;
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
