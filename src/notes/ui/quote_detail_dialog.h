#pragma once

#include <QWidget>

#include "notes/ui/note_list_view.h"

class QLabel;
class QPushButton;

namespace vorlen::notes::cards {
class QuoteDetailController;
}

namespace vorlen::notes::ui {

/// The quotes dialog: the title or the two segments, a close icon, and the shown tab's notes as
/// full cards (the painted list, in the quote dialog's card form: no drag, no append, no to-do).
class QuoteDetailDialog final : public QWidget {
    Q_OBJECT

public:
    QuoteDetailDialog(cards::QuoteDetailController& controller, NoteListViewDeps list,
                      QWidget* parent = nullptr);

    [[nodiscard]] NoteListView* list() const { return _list; }
    [[nodiscard]] QString titleText() const;

Q_SIGNALS:
    void closeRequested();

private:
    void sync();

    cards::QuoteDetailController& _controller;
    QLabel* _title = nullptr;
    QPushButton* _quoteTab = nullptr;
    QPushButton* _byQuoteTab = nullptr;
    QLabel* _empty = nullptr;
    NoteListView* _list = nullptr;
};

}  // namespace vorlen::notes::ui
