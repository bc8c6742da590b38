#include "detail/ui/note_detail_helper.h"

#include <QUuid>

#include "detail/ui/note_detail_dialog.h"
#include "foundation/local_log.h"

namespace vorlen::detail::ui {

NoteDetailHelper::NoteDetailHelper(NoteDetailHelperDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

NoteDetailDialog* NoteDetailHelper::showDetailDialog(QWidget* context, const ContentBean& note, Args args) {
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new NoteDetailDialog(window, _deps.counter);
    // Each view has a controller of its own, also two views of one note.
    const QString tag = note.unique_id && !note.unique_id->isEmpty()
                            ? *note.unique_id
                            : QUuid::createUuid().toString(QUuid::WithoutBraces);
    NoteDetailDeps logicDeps = _deps.logicDeps ? _deps.logicDeps() : NoteDetailDeps{};
    if (_deps.editLongNote) {
        // A long note is edited in its own editor laid over this dialog's page.
        logicDeps.editLongNote = [open = _deps.editLongNote,
                                  dialogPtr = QPointer<NoteDetailDialog>(dialog)](const ContentBean& edited) {
            NoteDetailPage* page = dialogPtr ? dialogPtr->page() : nullptr;
            if (!page || !page->logic()) {
                return;
            }
            QPointer<NoteDetailLogic> logic(page->logic());
            open(page, edited, [logic](const ContentBean& saved) {
                if (logic) {
                    logic->onNoteSaved(saved);
                }
            });
        };
    }
    auto* logic = new NoteDetailLogic(std::move(logicDeps), note, args.appendNote, tag,
                                      args.initialRightTabIndex, dialog);
    logic->setObjectName(QStringLiteral("noteDetailLogic"));
    // Started before its page is built: the page builds its tabs once, from the note's kind,
    // rather than first for a note without summary and again when the controller knows better.
    logic->onInit();
    NoteDetailPageDeps pageDeps = _deps.page;
    pageDeps.brainstorm = args.brainstorm;
    auto* page = new NoteDetailPage(logic, std::move(pageDeps), dialog);
    dialog->setPage(page);
    ++_open;
    Q_EMIT openDialogsChanged(_open);
    LogUtils::i(QStringLiteral("NoteDetailHelper: open ") + tag + QStringLiteral(" dialogs ") +
                QString::number(_open));
    QPointer<NoteDetailHelper> self(this);
    connect(dialog, &QDialog::finished, this, [self, logic] {
        logic->onClose();
        if (self) {
            self->dialogClosed();
        }
    });
    dialog->open();
    return dialog;
}

NoteDetailDialog* NoteDetailHelper::onClickCard(QWidget* context, const ContentBean& note,
                                                bool allowOpenInDetailPage,
                                                std::optional<ContentBean> appendNote) {
    if (!allowOpenInDetailPage && NoteDetailPage::pageOf(context)) {
        return nullptr;
    }
    Args args;
    args.appendNote = std::move(appendNote);
    return showDetailDialog(context, note, std::move(args));
}

void NoteDetailHelper::dialogClosed() {
    _open = std::max(0, _open - 1);
    Q_EMIT openDialogsChanged(_open);
    if (_open == 0 && _deps.audio) {
        _deps.audio->stop();
    }
}

}  // namespace vorlen::detail::ui
