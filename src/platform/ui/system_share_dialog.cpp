/*
 * Shows one modal dialog for both kinds of share and turns the way it closed into the result.
 * shareText() and shareFile() both end in run(), where an empty path means text only. Saving runs
 * as its own coroutine and accepts the dialog once the copy is written, so a cancelled or failed
 * save leaves the dialog open.
 */
#include "platform/ui/system_share_dialog.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcorosignal.h>

namespace vorlen::platform {
namespace {

/// "另存为…": a copy of `path` where the user chooses, asking before an existing file is replaced.
QCoro::Task<> saveCopy(QPointer<QDialog> dialog, QString path, SystemShareDialog::ChooseTarget choose,
                       SystemShareDialog::ConfirmReplace confirm) {
    const std::optional<QString> target = co_await choose(QFileInfo(path).fileName());
    // Choosing the source itself must stop here, or the remove below would delete the very file to
    // be copied.
    if (!target || target->isEmpty() || QFileInfo(*target) == QFileInfo(path)) {
        co_return;
    }
    if (QFileInfo::exists(*target)) {
        // Without a confirm function the answer stays empty, which counts as a no: the existing
        // file is kept.
        const std::optional<bool> replace =
            confirm ? co_await confirm(QFileInfo(*target).fileName()) : std::optional<bool>();
        if (!replace || !*replace) {
            co_return;
        }
        // QFile::copy refuses to overwrite, so the old file has to go first.
        QFile::remove(*target);
    }
    // The dialog may have been closed while the user was choosing; the copy is still made, but
    // there is nothing left to accept.
    if (QFile::copy(path, *target) && dialog) {
        dialog->accept();
    }
}

}  // namespace

QCoro::Task<bool> SystemShareDialog::shareText(QString text) {
    auto running = run(std::move(text), QString());
    co_return co_await running;
}

QCoro::Task<bool> SystemShareDialog::shareFile(QString path, QString mimeType, QString text) {
    Q_UNUSED(mimeType);
    auto running = run(std::move(text), std::move(path));
    co_return co_await running;
}

QCoro::Task<bool> SystemShareDialog::run(QString text, QString path) {
    auto* dialog = new QDialog(_window);
    dialog->setObjectName(QStringLiteral("systemShareDialog"));
    dialog->setWindowTitle(QStringLiteral("分享"));
    dialog->setModal(true);
    auto* column = new QVBoxLayout(dialog);
    if (!path.isEmpty()) {
        auto* name = new QPlainTextEdit(QFileInfo(path).fileName(), dialog);
        name->setReadOnly(true);
        name->setMaximumHeight(32);
        column->addWidget(name);
    }
    auto* shown = new QPlainTextEdit(text, dialog);
    shown->setReadOnly(true);
    shown->setVisible(!text.isEmpty());
    column->addWidget(shown);
    auto* row = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("复制"), dialog);
    copy->setObjectName(QStringLiteral("shareCopy"));
    copy->setVisible(!text.isEmpty());
    row->addWidget(copy);
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, text] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(text);
        }
        dialog->accept();
    });
    if (!path.isEmpty() && _chooseTarget) {
        auto* save = new QPushButton(QStringLiteral("另存为…"), dialog);
        save->setObjectName(QStringLiteral("shareSaveAs"));
        row->addWidget(save);
        QObject::connect(save, &QPushButton::clicked, dialog, [this, dialog, path] {
            // Dropping the task does not stop the coroutine, which holds its own copies of the
            // arguments.
            QCoro::Task<> saving = saveCopy(dialog, path, _chooseTarget, _confirmReplace);
            Q_UNUSED(saving);
        });
    }
    column->addLayout(row);
    // The parent window can delete the dialog during the wait below, so it is touched afterwards
    // only through this guard.
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const auto result = co_await qCoro(dialog, &QDialog::finished);
    if (guard) {
        guard->deleteLater();
    }
    // Copying or a finished save accepts the dialog; closing it or pressing Escape rejects it and
    // yields false.
    co_return result == QDialog::Accepted;
}

}  // namespace vorlen::platform
