/*
 * Answers from Qt's clipboard with text, HTML or local file paths. Each call fetches the mime data
 * again, because Qt owns that object and a clipboard change can replace it. A missing format gives
 * none, or an empty list for paths.
 */
#include "editor/clipboard_source.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace vorlen::editor {

namespace {
const QMimeData* mime() {
    // Qt's clipboard needs a GUI application; under a plain QCoreApplication the cast gives null.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? QGuiApplication::clipboard()->mimeData() : nullptr;
}
}  // namespace

std::optional<QString> QtSystemClipboard::plainText() const {
    const QMimeData* data = mime();
    if (!data || !data->hasText()) {
        return std::nullopt;
    }
    return data->text();
}

std::optional<QString> QtSystemClipboard::html() const {
    const QMimeData* data = mime();
    if (!data || !data->hasHtml()) {
        return std::nullopt;
    }
    return data->html();
}

QStringList QtSystemClipboard::filePaths() const {
    QStringList paths;
    const QMimeData* data = mime();
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

}  // namespace vorlen::editor
