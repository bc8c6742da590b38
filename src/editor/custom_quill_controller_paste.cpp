// Paste routing of CustomQuillController: owner hooks, the component's rich paste, the last
// internal copy, the HTML check through the clipboard reader and the smart paste.
#include "editor/custom_quill_controller.h"

#include "editor/html_to_markdown.h"
#include "editor/markdown_to_delta.h"
#include "editor/paste_detection.h"
#include "editor/paste_routes.h"
#include "editor/text_patterns.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPasteRouting, "vorlen.editor.pasterouting", QtInfoMsg)

namespace vorlen::editor {

namespace {

// None means the file could not be opened; an empty file gives an empty string.
std::optional<QString> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// HTML on the clipboard comes first, and the files are searched only when it is missing or blank.
// A false result means the document was not touched, so the caller can try the next route.
bool CustomQuillController::tryPasteExternalHtml() {
    const SystemClipboard& clip = _options.systemClipboard ? *_options.systemClipboard : _qtClipboard;
    std::optional<QString> html = clip.html();
    if (!html || html->trimmed().isEmpty()) {
        html.reset();
        for (const QString& path : clip.filePaths()) {
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm")) {
                html = readFile(path);
                // The first HTML file decides, even when it cannot be read.
                break;
            }
        }
    }
    if (!html || html->trimmed().isEmpty()) {
        return false;
    }
    const Delta delta = MarkdownToDelta::pasteConversion(HtmlToMarkdown::convert(*html), 0);
    if (delta.isEmpty()) {
        qCWarning(lcPasteRouting) << "外部富文本粘贴HTML失败，降级到纯文本: "
                                  << "empty conversion";
        return false;
    }
    const TextSelection sel = selection();
    // A delta passes replaceText without text clean-up, Enter decision or tag marking. With 4 to 7
    // selected and 10 inserted, 3 characters are replaced at 4 and the caret lands at 14.
    replaceText(sel.start(), sel.end() - sel.start(), delta,
                TextSelection::collapsed(sel.start() + delta.insertLength()));
    return true;
}

bool CustomQuillController::tryPasteExternalMarkdownFile() {
    const SystemClipboard& clip = _options.systemClipboard ? *_options.systemClipboard : _qtClipboard;
    for (const QString& path : clip.filePaths()) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix != QStringLiteral("md") && suffix != QStringLiteral("markdown")) {
            continue;
        }
        const auto text = readFile(path);
        if (!text) {
            qCWarning(lcPasteRouting) << "外部富文本粘贴Markdown失败，降级到纯文本: "
                                      << "unreadable file";
            // An unreadable first Markdown file ends the search; later ones are not tried.
            return false;
        }
        const Delta delta = MarkdownToDelta::pasteConversion(*text, 0);
        const TextSelection sel = selection();
        replaceText(sel.start(), sel.end() - sel.start(), delta,
                    TextSelection::collapsed(sel.start() + delta.insertLength()));
        return true;
    }
    return false;
}

// Tries the owner's hook, then outside HTML or a Markdown file, then the text itself. True means
// no other paste should follow, which includes a read-only input or an invalid selection where
// nothing is inserted. There is no await inside, so these steps run before the call returns.
QCoro::Task<bool> CustomQuillController::clipboardPaste() {
    const TextSelection sel = selection();
    if (readOnly() || sel.baseOffset < 0 || sel.extentOffset < 0) {
        co_return true;
    }
    const SystemClipboard& clip = _options.systemClipboard ? *_options.systemClipboard : _qtClipboard;
    const std::optional<QString> text = clip.plainText();
    if (text && _options.onBeforePastePlainText && _options.onBeforePastePlainText(*text).value_or(false)) {
        co_return true;
    }
    // Text that the detection wants to handle itself skips the HTML and file routes; without any
    // text they are tried in every case.
    if (!text || !PasteDetection::clipboardPlainShouldDeferOsHtmlMarkdown(*text)) {
        if (tryPasteExternalHtml() || tryPasteExternalMarkdownFile()) {
            co_return true;
        }
    }
    if (!text) {
        co_return _options.pasteWithoutTextHook ? _options.pasteWithoutTextHook() : false;
    }
    applyCustomPlainOrDeltaPaste(*text, copiedDelta(), copiedPlainText());
    co_return true;
}

// The order of the checks decides the route: Markdown-like text first, then the last internal
// copy, whose delta keeps its formatting, then the HTML check, and plain insertion last.
void CustomQuillController::applyCustomPlainOrDeltaPaste(const QString& text, const Delta& copiedDelta,
                                                         const QString& copiedPlain) {
    const QString cleaned = removeZeroWidth(text);
    const TextSelection sel = selection();
    if (PasteDetection::isProbablyMarkdown(cleaned)) {
        if (_options.onPastePlainText) {
            _options.onPastePlainText(cleaned);
        } else if (!cleaned.isEmpty()) {
            PasteRoutes::pasteMarkdownText(cleaned, *this);
        }
        return;
    }
    // The clipboard holds the copy in the form an editor writes there (embeds leave no mark),
    // so both sides are compared in that form.
    if (!copiedPlain.isEmpty() && !copiedDelta.isEmpty() &&
        clipboardForm(cleaned) == removeZeroWidth(clipboardForm(copiedPlain))) {
        replaceText(sel.start(), sel.end() - sel.start(), copiedDelta, TextSelection::collapsed(sel.end()));
        return;
    }
    // Without an owner's paste callback, or with at most 5 characters, the text is inserted
    // directly; from 6 on, the clipboard reader is asked for HTML first.
    if (_options.onPastePlainText && cleaned.size() > 5) {
        handlePasteWithHtmlDetection(cleaned);  // runs on by itself
        return;
    }
    replaceText(sel.start(), sel.end() - sel.start(), cleaned,
                TextSelection::collapsed(sel.start() + int(cleaned.size())));
}

bool CustomQuillController::pastePlainTextWithAppLogic(const QString& text) {
    applyCustomPlainOrDeltaPaste(text, copiedDelta(), copiedPlainText());
    return true;
}

// The text is taken by value because the caller does not wait, and its own string may be gone
// before the reader answers. The controller may be gone as well, hence the check of `self` before
// any member is used.
QCoro::Task<> CustomQuillController::handlePasteWithHtmlDetection(QString text) {
    QPointer<CustomQuillController> self(this);
    std::optional<ClipboardReading> data;
    if (_options.clipboardSource) {
        data = co_await _options.clipboardSource->currentClipboardData();
    }
    if (!self) {
        co_return;
    }
    qCDebug(lcPasteRouting) << "检测到剪切板数据: " << (data ? data->isHtml : false);
    const QString plain = data && data->plainText ? *data->plainText : text;
    if (_options.onBeforePastePlainText && _options.onBeforePastePlainText(plain).value_or(false)) {
        co_return;
    }
    if (data && data->isHtml && data->formattedContent && !data->formattedContent->isEmpty()) {
        co_await handleSmartPaste();
        co_return;
    }
    // The selection is read only now, since the user may have moved it during the await.
    const TextSelection sel = selection();
    replaceText(sel.start(), sel.end() - sel.start(), plain,
                TextSelection::collapsed(sel.start() + int(plain.size())));
}

QCoro::Task<> CustomQuillController::handleSmartPaste() {
    if (_isSmartPasting) {
        qCWarning(lcPasteRouting) << "智能粘贴进行中，忽略本次请求";
        co_return;
    }
    QPointer<CustomQuillController> self(this);
    // Set before the first await, so a second request arriving while this one is suspended is
    // turned away above.
    setSmartPasting(true);
    co_await smartPaste();
    if (self) {
        setSmartPasting(false);
    }
}

QCoro::Task<> CustomQuillController::smartPaste(QString plainText) {
    QPointer<CustomQuillController> self(this);
    std::optional<QString> t;
    if (!plainText.isEmpty()) {
        t = plainText;
    } else if (_options.clipboardSource) {
        const auto data = co_await _options.clipboardSource->currentClipboardData();
        if (!self) {
            co_return;
        }
        t = data ? data->plainText : std::nullopt;
    }
    if (t && !t->isEmpty() && _options.onBeforePastePlainText &&
        _options.onBeforePastePlainText(*t).value_or(false)) {
        co_return;
    }
    // `t` served only the owner's question. The route gets `plainText` as it was passed in, so an
    // empty one still means that none was given.
    co_await PasteRoutes::smartPaste(*this, _options.clipboardSource, plainText);
}

void CustomQuillController::replaceAllWithMarkdownText(const QString& markdown) {
    const Delta content = MarkdownToDelta::markdownToDeltaIsolate(markdown);
    Delta change;
    // The removal covers the old text to its very end, final line break included, so the new
    // content must bring its own; one is added below when missing. Both travel in a single change.
    change.push(DeltaOp::remove(_document->length()));
    for (const auto& op : content.ops()) {
        change.push(op);
    }
    if (!content.plainText().endsWith(QLatin1Char('\n'))) {
        change.insert(QStringLiteral("\n"));
    }
    _document->compose(change);
    updateSelection(TextSelection::collapsed(0));
}

}  // namespace vorlen::editor
