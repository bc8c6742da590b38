/*
 * Builds the replace-or-keep question as a card and turns its outcome into a value a coroutine can
 * await. Once `install` has registered the prompt, each request from the file helper goes to
 * `ask`, which creates the dialog, opens it without blocking and suspends until it is over. The
 * two buttons end the dialog through `done`, and the result code arrives in `ask` by way of the
 * `finished` signal.
 */
#include "controls/ui/file_exist_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/painted_button.h"
#include "foundation/file_select_helper.h"
#include "foundation/theme.h"
#include "foundation/ui/dialog_finished.h"

namespace vorlen::controls {

FileExistDialog::FileExistDialog(QWidget* window, const QString& fileName, DialogCounter* counter)
    : CountedDialog(window, Options{false, false, 400}, counter) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(0, 16, 0, 30);
    column->setSpacing(0);
    auto* picture = dialog_parts::icon("assets/svg/ic_warning.svg", 60, card());
    column->addWidget(picture, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    // The name goes in front of the fixed sentence, so `a.txt` reads "a.txt 文件已存在 你要替换它吗？".
    _question = dialog_parts::text(fileName + QStringLiteral(" 文件已存在 你要替换它吗？"), 18, QFont::Bold,
                                   Theme::current().colors.fileExistQuestion, card());
    _question->setContentsMargins(30, 0, 30, 0);
    column->addWidget(_question);
    column->addSpacing(15);
    auto* explain = dialog_parts::text(QStringLiteral("已有相同名称的文件。若要替换，将覆盖当前文件"), 15,
                                       QFont::Medium, Theme::current().colors.fileExistExplain, card());
    explain->setContentsMargins(30, 0, 30, 0);
    column->addWidget(explain);
    column->addSpacing(15);

    auto* row = new QHBoxLayout();
    const PaintedButton::Look bar{
        Theme::current().colors.dialogText, Theme::current().colors.fileExistButtonFill, 18, 4, 40, 7};
    _cancel = new PaintedButton(QStringLiteral("取消"), bar, card());
    // A copy of the shared look in which only the text colour changes, so both buttons keep the
    // same size and fill.
    PaintedButton::Look red = bar;
    red.text = Theme::current().colors.fileExistReplaceText;
    _replace = new PaintedButton(QStringLiteral("替换"), red, card());
    // Three equal stretches leave the same gap left of, between and right of the buttons.
    row->addStretch(1);
    row->addWidget(_cancel);
    row->addStretch(1);
    row->addWidget(_replace);
    row->addStretch(1);
    column->addLayout(row);
    dialog_parts::paintWhiteCard(card(), 16);

    connect(_cancel, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(_replace, &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    layoutCard();
}

QCoro::Task<std::optional<bool>> FileExistDialog::ask(QWidget* window, QString fileName) {
    QPointer<FileExistDialog> dialog =
        new FileExistDialog(window ? window : QApplication::activeWindow(), fileName);
    bool answered = false;
    bool replace = false;
    // Connected before `open`, so no answer can be missed. The captured locals live in the
    // coroutine frame, which stays alive while `ask` is suspended.
    QObject::connect(dialog, &QDialog::finished, dialog, [&answered, &replace](int result) {
        answered = true;
        replace = result == QDialog::Accepted;
    });
    dialog->open();
    const int result = co_await DialogFinished(dialog);
    Q_UNUSED(result);
    // A dialog destroyed with its window never emits `finished`; the flag is then still false, and
    // the caller gets none rather than a refusal.
    if (!answered) {
        co_return std::nullopt;
    }
    co_return replace;
}

void FileExistDialog::install(QWidget* window) {
    // Becomes null when the window is destroyed, in which case `ask` falls back to the window
    // active at that moment.
    QPointer<QWidget> target(window);
    // The lambda hands on the task of `ask` without awaiting it, so it is no coroutine itself and
    // its capture is not needed after it returns.
    FileSelectHelper::setExistPrompt([target](QString fileName) -> QCoro::Task<std::optional<bool>> {
        return FileExistDialog::ask(target, std::move(fileName));
    });
}

}  // namespace vorlen::controls
