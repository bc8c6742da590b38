/*
 * Lets controllers ask the user for files, folders and save paths through whichever dialog service
 * is installed, as coroutines that never pass a dialog failure on as an exception. Each picker
 * builds a request and awaits runDialog(), which turns cancellation, errors and a missing service
 * into nullopt. The question about an existing file takes a separate route, through an installed
 * prompt function. Service and prompt are process-wide and must be installed before the first
 * request.
 */
#include "foundation/file_select_helper.h"

#include <QFileInfo>

#include <exception>

#include "foundation/file_dialog_service.h"

namespace vorlen {
namespace {

FileDialogService* g_service = nullptr;
FileSelectHelper::ExistPrompt g_existPrompt;

/// Runs one dialog; cancellation, a missing service and any exception all give nothing.
QCoro::Task<std::optional<QStringList>> runDialog(FileDialogRequest request) {
    // The pointer is read once, so replacing the service does not affect a dialog already open.
    // The service is not owned and must outlive every run it has started.
    FileDialogService* service = g_service;
    if (!service) {
        co_return std::nullopt;
    }
    try {
        QStringList paths = co_await service->run(std::move(request));
        // Empty strings are dropped first, so a list holding only "" counts as cancelled. A
        // returned list thus has at least one path, which lets callers use constFirst() unchecked.
        paths.removeAll(QString());
        if (paths.isEmpty()) {
            co_return std::nullopt;
        }
        co_return paths;
    } catch (...) {
        co_return std::nullopt;
    }
}

// All patterns share one filter string, so the dialog offers them together and not as separate
// choices.
QStringList filtersFor(const QStringList& extensions) {
    const QString filter = FileSelectHelper::nameFilter(extensions);
    return filter.isEmpty() ? QStringList{} : QStringList{filter};
}

}  // namespace

FileDialogService* FileDialogService::instance() {
    return g_service;
}

void FileDialogService::setInstance(FileDialogService* service) {
    g_service = service;
}

QString FileSelectHelper::nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (QString ext : extensions) {
        ext = ext.trimmed();
        while (ext.startsWith(u'.')) {
            ext.remove(0, 1);
        }
        if (!ext.isEmpty()) {
            patterns << QStringLiteral("*.") + ext;
        }
    }
    return patterns.join(u' ');
}

// The list is taken by value because the coroutine can outlive the caller's argument while the
// dialog is open.
QCoro::Task<std::optional<QString>> FileSelectHelper::onTapPickFile(QStringList allowedExtensions) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::OpenFile;
    request.nameFilters = filtersFor(allowedExtensions);
    const std::optional<QStringList> paths = co_await runDialog(std::move(request));
    if (!paths) {
        co_return std::nullopt;
    }
    // The file may have gone between choosing and now.
    const QString path = paths->constFirst();
    if (!QFileInfo::exists(path)) {
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<std::optional<QStringList>> FileSelectHelper::onTapPickFromGallery(QStringList extensions,
                                                                               bool allowMultiple) {
    FileDialogRequest request;
    request.mode = allowMultiple ? FileDialogRequest::Mode::OpenFiles : FileDialogRequest::Mode::OpenFile;
    // An empty list here means the image extensions, whereas in onTapPickFile() it means no
    // filter.
    request.nameFilters = filtersFor(extensions.isEmpty() ? kImageExtensions : extensions);
    std::optional<QStringList> paths = co_await runDialog(std::move(request));
    // Guards the single-choice promise even if the service returns several paths.
    if (paths && !allowMultiple && paths->size() > 1) {
        *paths = QStringList{paths->constFirst()};
    }
    co_return paths;
}

// Asks for a folder, not a file name; onSaveFilePath() is the one that yields a full path.
QCoro::Task<std::optional<QString>> FileSelectHelper::onSaveFile() {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    const std::optional<QStringList> paths = co_await runDialog(std::move(request));
    co_return paths ? std::optional<QString>(paths->constFirst()) : std::nullopt;
}

QCoro::Task<std::optional<QString>> FileSelectHelper::onSaveFilePath(QString suggestedName) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = kSaveAsTitle;
    // Suggested names often come from titles; a separator in them must not pick the folder.
    suggestedName.replace(u'/', u'_').replace(u'\\', u'_');
    request.suggestedName = suggestedName;
    const std::optional<QStringList> paths = co_await runDialog(std::move(request));
    co_return paths ? std::optional<QString>(paths->constFirst()) : std::nullopt;
}

QCoro::Task<std::optional<bool>> FileSelectHelper::showExistDialog(QString fileName) {
    // The copy keeps the callable alive while its task is awaited, even if setExistPrompt()
    // replaces the global meanwhile. Having no prompt, or one that throws, gives nullopt, which
    // callers must tell apart from an answer of false.
    const ExistPrompt prompt = g_existPrompt;
    if (!prompt) {
        co_return std::nullopt;
    }
    try {
        co_return co_await prompt(std::move(fileName));
    } catch (...) {
        co_return std::nullopt;
    }
}

void FileSelectHelper::setExistPrompt(ExistPrompt prompt) {
    g_existPrompt = std::move(prompt);
}

}  // namespace vorlen
