/*
 * Builds a dialog card with a close button in its top row and, below it, the caller's widget on a
 * white rounded face. The constructor does all the work: it passes the options to the base class,
 * fills the layout and connects the button to reject().
 */
#include "controls/ui/show_base_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"

namespace vorlen::controls {

ShowBasePage::ShowBasePage(QWidget* window, QWidget* child, bool centerChild, bool tapOutsideToClose,
                           DialogCounter* counter)
    : CountedDialog(window, Options{tapOutsideToClose, true, 100000}, counter) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout();
    top->addStretch(1);
    auto* close = dialog_parts::iconButton(QStringLiteral("assets/svg/ic_closeWindow.svg"), 26, card());
    _close = close;
    top->addWidget(close);
    column->addLayout(top);
    if (child) {
        // The content stands on a white face of its own size; the close button stays on the
        // barrier above it.
        auto* face = new QWidget(card());
        face->setObjectName(QStringLiteral("showBasePageFace"));
        dialog_parts::paintWhiteCard(face, kFaceRadius);
        auto* inside = new QVBoxLayout(face);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(child);
        // Stretch 1 gives the face the height left under the button row; the alignment keeps it
        // from being stretched to fill that space.
        column->addWidget(face, 1, centerChild ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignRight);
    }
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last, when the card's layout already holds its contents.
    layoutCard();
}

}  // namespace vorlen::controls
