/*
 * Shows a name field with a save button and passes the text to the save step supplied by the
 * opener. The step's result decides whether the card closes or stays for another try.
 */
#include "notes/tags/ui/tag_name_popup.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/theme.h"
#include "notes/tags/tag_edit_controller.h"
#include "notes/tags/tag_ops_deps.h"

namespace vorlen::tags {

TagNamePopup::TagNamePopup(QWidget* window, QPoint topLeft, Save save, Options options)
    : controls::WindowCardPopup(window),
      _saveStep(std::move(save)),
      _options(std::move(options)),
      _field(new QLineEdit(this)),
      _save(new QPushButton(QStringLiteral("保存"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(8);
    _field->setFixedHeight(32);
    _field->setMaxLength(TagEditController::kMaxNameLength);
    _field->setText(_options.initialText);
    _field->setFont(Theme::current().font(Theme::current().fonts.body));
    _save->setFixedHeight(32);
    _save->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_field, 1);
    layout->addWidget(_save);
    // A wider request is cut to the limit: 227 stays 227, while 300 becomes 262.
    setFixedSize(std::min(_options.width, kMaxWidth), kHeight);
    move(topLeft);
    connect(_save, &QPushButton::clicked, this, [this] { handleSave(); });
    show();
    raise();
    _field->setFocus();
}

void TagNamePopup::handleSave() {
    // A click that arrives after the card has closed must not save a second time.
    if (isClosed()) {
        return;
    }
    // Written back first, so the field shows exactly the text that is submitted, even if it is
    // then refused.
    if (_options.showCleaned) {
        _field->setText(TagEditController::cleanName(_field->text()));
    }
    const Result<TagList> r = _saveStep(_field->text());
    // A kStore error closes the card only if the opener asked for it; other errors leave the text
    // for correction.
    if (r.ok() || (r.error().code == TagError::kStore && _options.closeOnStoreFailure)) {
        _field->clear();
        closeCard();
    }
}

}  // namespace vorlen::tags
