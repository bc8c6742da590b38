/*
 * Turns a note's items into a single Markdown string by way of an editor delta, and puts that or a
 * plain text on the clipboard with a toast. Only the plain text copy also sends a usage point.
 */
#include "notes/utils/note_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>

#include "editor/delta.h"
#include "editor/delta_to_markdown.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"

namespace vorlen::notes {

QString NoteClipboard::markdownOf(const ContentBean& note) {
    if (!note.content || note.content->isEmpty()) {
        return {};
    }
    QJsonArray ops;
    for (const ContentItem& item : *note.content) {
        ops.append(item.toEditJson());
    }
    return editor::DeltaToMarkdownConverter::convert(editor::Delta::fromJson(ops));
}

void NoteClipboard::copyTextToClipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
    sendPoint(PointActionType::copyText);
}

void NoteClipboard::copyMarkDownOperation(const ContentBean& note) {
    const QString markdown = markdownOf(note);
    // Content can be present and still convert to an empty string, so the Markdown is tested, not
    // the items. Returning here leaves the clipboard's former contents in place.
    if (markdown.isEmpty()) {
        ToastUtil::showSuccessToast(QStringLiteral("没有内容可以复制"));
        return;
    }
    QGuiApplication::clipboard()->setText(markdown);
    ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
}

}  // namespace vorlen::notes
