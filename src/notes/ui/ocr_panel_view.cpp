/*
 * Shows the text extracted from a picture in an editor, with its progress or failure above and
 * buttons for using the result below. The constructor builds the widgets once; afterwards sync()
 * alone changes what they show, each time the controller signals a new state. Clicks on retry and
 * the lower buttons only call the controller, while closing is left to the caller's callback. The
 * controller is held by reference and lends its editor to the view, so it must outlive the view.
 */
#include "notes/ui/ocr_panel_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "editor/custom_quill_controller.h"
#include "editor/ui/my_quill_editor.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "notes/cards/ocr_panel_controller.h"

namespace vorlen::notes::ui {

using cards::ImageOcrTextState;
using cards::OcrPanelController;

OcrPanelView::OcrPanelView(OcrPanelController& controller, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    const Theme& theme = Theme::current();
    setMaximumWidth(310);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);

    auto* header = new QHBoxLayout;
    _title = plainLabel(controller.title(), this);
    _title->setFont(theme.font(theme.fonts.body, true));
    _title->setAlignment(Qt::AlignCenter);
    auto* close = new QPushButton(this);
    close->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_closeWindow.svg"), QSize(14, 14), 2.0)));
    close->setIconSize(QSize(14, 14));
    close->setObjectName(QStringLiteral("ocrClose"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        // Calling an empty std::function throws, so a panel built without a callback ignores the
        // click.
        if (onClose) {
            onClose();
        }
    });
    header->addWidget(_title, 1);
    header->addWidget(close);
    column->addLayout(header);

    auto* stateRow = new QHBoxLayout;
    _state = plainLabel(this);
    _state->setObjectName(QStringLiteral("ocrState"));
    _retry = new QPushButton(QStringLiteral("请重试"), this);
    _retry->setObjectName(QStringLiteral("ocrRetry"));
    _retry->setFlat(true);
    connect(_retry, &QPushButton::clicked, this, [this] { _controller.extractTextFromImage(); });
    stateRow->addWidget(_state);
    stateRow->addWidget(_retry);
    stateRow->addStretch(1);
    column->addLayout(stateRow);

    // sync() picks pages by number, so the order of adding matters: 0 is blank, 1 the message that
    // there is no text, 2 the editor.
    _area = new QStackedWidget(this);
    _area->addWidget(new QWidget(_area));  // failed: empty
    auto* empty = plainLabel(QStringLiteral("图片内没有文字"), _area);
    empty->setAlignment(Qt::AlignCenter);
    _area->addWidget(empty);
    _editor = new editor::MyQuillEditor(&controller.editor(), _area);
    _area->addWidget(_editor);
    column->addWidget(_area, 1);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* label;
        const char* name;
        OcrPanelController::Button button;
    } kButtons[] = {{"存入笔记", "ocrSave", OcrPanelController::Button::save},
                    {"存为追记", "ocrAppend", OcrPanelController::Button::append},
                    {"复制", "ocrCopy", OcrPanelController::Button::copy}};
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.label), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // Copied for the lambda, because the table is a local that is gone by the time a button is
        // clicked.
        const OcrPanelController::Button which = b.button;
        connect(button, &QPushButton::clicked, this, [this, which] { _controller.press(which); });
        buttons->addWidget(button);
    }
    column->addLayout(buttons);

    connect(&controller, &OcrPanelController::stateChanged, this, &OcrPanelView::sync);
    // Shows the controller's present state, which may have been reached before the connection was
    // made. It has to follow the creation of the labels, the retry button and the pages, as sync()
    // uses them all.
    sync();
}

void OcrPanelView::sync() {
    const ImageOcrTextState s = _controller.state();
    // A missing text and an empty one are treated alike.
    const bool hasText = _controller.receivedText() && !_controller.receivedText()->isEmpty();
    _state->setVisible(s != ImageOcrTextState::extractSuccess);
    _state->setText(s == ImageOcrTextState::extracting ? _controller.runningText()
                                                       : _controller.failedText());
    _retry->setVisible(s == ImageOcrTextState::extractFailed);
    // A success with an empty text selects page 1, and one with "abc" selects page 2. Page 2 is
    // also used while extracting, so the editor is already in view before the result arrives.
    if (s == ImageOcrTextState::extractFailed) {
        _area->setCurrentIndex(0);
    } else if (s == ImageOcrTextState::extractSuccess && !hasText) {
        _area->setCurrentIndex(1);
    } else {
        _area->setCurrentIndex(2);
    }
}

}  // namespace vorlen::notes::ui
