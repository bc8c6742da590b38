/*
 * Starts append records in three ways: in a dialog, from one picked file without an editor, and in
 * an editor embedded in a page. All three work from the same `_deps`. The file path runs as a
 * coroutine that owns its controller and lists it in `_fileAppends`, which allows one running
 * append per note id.
 */
#include "notes/composer/append/ui/append_record_entries.h"

#include <QEventLoop>

#include <qcoro/qcorosignal.h>

#include "notes/composer/append/ui/append_record_edit_widget.h"

namespace vorlen::notes {

AppendRecordEntries::AppendRecordEntries(AppendRecordDialogDeps deps,
                                         std::function<QCoro::Task<QString>()> pickFile, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _pickFile(std::move(pickFile)) {}

AppendRecordEntries::~AppendRecordEntries() = default;

QCoro::Task<> AppendRecordEntries::showAppendRecordDialog(QWidget* host, ContentBean note,
                                                          std::optional<ContentBean> appendBean) {
    // The dialog deletes itself on closing, so it is held through a QPointer. open() returns at
    // once; the wait for `finished` is what keeps the caller until the dialog closes.
    QPointer<AppendRecordDialogWidget> dialog =
        new AppendRecordDialogWidget(std::move(note), std::move(appendBean), _deps, host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
}

bool AppendRecordEntries::fileAppendRunning(const QString& uniqueId) const {
    return _fileAppends.contains(QStringLiteral("append_file_") + uniqueId);
}

QCoro::Task<bool> AppendRecordEntries::selectAppendFile(ContentBean note) {
    // Must be built the same way as in fileAppendRunning(). Notes without an id all share the bare
    // prefix, so only one of them can append at a time.
    const QString tag = QStringLiteral("append_file_") + note.unique_id.value_or(QString());
    if (_fileAppends.contains(tag) || !_pickFile) {
        co_return false;
    }
    QPointer<AppendRecordEntries> self(this);
    // The coroutine owns the controller and the hash merely borrows it, so the entry has to be
    // removed before the coroutine ends.
    auto controller = std::make_unique<AppendRecordEditController>(note, _deps.append);
    controller->onInit();
    _fileAppends.insert(tag, controller.get());
    // The entry is already in the hash here, so a second call for the same note returns false
    // while the picker is still open.
    const QString path = co_await _pickFile();
    bool sent = false;
    // An empty path means nothing was picked. If this object went away during the wait, the file
    // is not sent and the hash is no longer touched.
    if (self && !path.isEmpty()) {
        sent = co_await controller->selectFileAndRecord(path);
    }
    if (self) {
        _fileAppends.remove(tag);
    }
    co_return sent;
}

QWidget* AppendRecordEntries::makeInlineEditor(const ContentBean& note, std::function<void()> onSent,
                                               std::function<void(bool)> onImagesChanged, QWidget* parent) {
    auto* controller = new AppendRecordEditController(note, _deps.append);
    controller->onInit();
    AppendRecordEditArgs args = appendEditArgs(_deps);
    args.closeOnSend = false;
    args.onSent = std::move(onSent);
    args.onImagesChanged = std::move(onImagesChanged);
    auto* editor = new AppendRecordEditWidget(controller, std::move(args), parent);
    // The editor needs the controller in its constructor, so ownership can pass to it only
    // afterwards.
    controller->setParent(editor);
    return editor;
}

}  // namespace vorlen::notes
