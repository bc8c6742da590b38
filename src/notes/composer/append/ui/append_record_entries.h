#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "notes/composer/append/ui/append_record_dialog_widget.h"

class QWidget;

namespace vorlen::notes {

/// The two ways the note operations start an append record: the dialog, and one picked file
/// appended at once. One object per window.
class AppendRecordEntries final : public QObject {
    Q_OBJECT

public:
    AppendRecordEntries(AppendRecordDialogDeps deps, std::function<QCoro::Task<QString>()> pickFile,
                        QObject* parent = nullptr);
    ~AppendRecordEntries() override;

    /// Opens the dialog for `note` (a new record) or for `appendBean` (editing it); done when
    /// the dialog closes.
    QCoro::Task<> showAppendRecordDialog(QWidget* host, ContentBean note,
                                         std::optional<ContentBean> appendBean = std::nullopt);
    /// Picks one file and appends it to `note`, done once posted, failed or abandoned. Every
    /// note has its own controller, so two appends for two notes can run at once.
    QCoro::Task<bool> selectAppendFile(ContentBean note);
    [[nodiscard]] bool fileAppendRunning(const QString& uniqueId) const;
    /// An editor of a new record of `note` used in place (not as a dialog): after a send it
    /// empties, keeps the focus and calls `onSent`; `onImagesChanged` learns after each change
    /// of its pictures whether it holds any. Its controller ends with it.
    QWidget* makeInlineEditor(const ContentBean& note, std::function<void()> onSent,
                              std::function<void(bool)> onImagesChanged, QWidget* parent);

private:
    AppendRecordDialogDeps _deps;
    std::function<QCoro::Task<QString>()> _pickFile;
    QHash<QString, AppendRecordEditController*> _fileAppends;
};

}  // namespace vorlen::notes
