/*
 * Shows a one-line name field in a floating card and hands the typed name to the caller's
 * asynchronous action. Return and the button start the same coroutine, which filters the text,
 * waits for the action and closes the card when the answer is true.
 */
#include "notes/folders/ui/folder_name_box.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/theme.h"

namespace vorlen {

FolderNameBox::FolderNameBox(QWidget* window, const QRect& anchor, SubmitAction submit,
                             std::optional<QString> initialName)
    : controls::WindowCardPopup(window),
      _submit(std::move(submit)),
      _initialName(std::move(initialName)),
      _field(new QLineEdit(this)),
      _save(new QPushButton(QStringLiteral("保存"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(8);
    _field->setFixedSize(136, 32);
    _field->setMaxLength(kMaxNameLength);
    _field->setText(_initialName.value_or(QString()));
    _field->setFont(Theme::current().font(Theme::current().fonts.body));
    _save->setFixedHeight(32);
    _save->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_field);
    layout->addWidget(_save);
    setFixedSize(227, 50);
    // Below the anchor; at the window's corner when the anchor is gone.
    move(anchor.isValid() ? anchor.bottomLeft() + QPoint(0, 1) : QPoint(0, 0));
    connect(_field, &QLineEdit::returnPressed, this, [this] { handleSubmit(); });
    connect(_save, &QPushButton::clicked, this, [this] { handleSubmit(); });
    show();
    raise();
    _field->setFocus();
}

QCoro::Task<> FolderNameBox::handleSubmit() {
    // Return or a click can come again while the action is pending; the flag, set before the wait,
    // turns that call away.
    if (_submitting || isClosed()) {
        co_return;
    }
    const QString name = _field->text().trimmed();
    // A name of blanks trims to nothing and leaves the box open.
    if (name.isEmpty()) {
        co_return;
    }
    if (_initialName && name == *_initialName) {
        closeCard();
        co_return;
    }
    _submitting = true;
    _save->setText(QStringLiteral("…"));
    // The card may be deleted during the wait, so its members are touched again only after this
    // guard has been checked.
    QPointer<FolderNameBox> self(this);
    const bool ok = co_await _submit(name);
    if (!self || isClosed()) {
        co_return;  // closed meanwhile: the result only ends the wait
    }
    _submitting = false;
    _save->setText(QStringLiteral("保存"));
    if (ok) {
        closeCard();
    }
}

}  // namespace vorlen
