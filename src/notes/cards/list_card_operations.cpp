/*
 * Carries out a card's actions by passing them to the note list, to optional callbacks or to
 * default openers and toasts. makeCardOperations() wires one list page together, and the resulting
 * object only dispatches, keeping no state of its own between calls. The list and the composer are
 * held weakly, so an action arriving after either is gone does nothing to it.
 */
#include "notes/cards/list_card_operations.h"

#include <QDesktopServices>
#include <QUrl>

#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "notes/cards/card_rules.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes::cards {

namespace {

/// The card names its menu entries by operate event; the dispatch switches on their values,
/// which differ for this one.
QString dispatchValue(const QString& operation) {
    if (operation == QLatin1String("copyMarkDown")) {
        return QStringLiteral("copyMarkdown");
    }
    return operation;
}

}  // namespace

// The list is also kept as a QPointer, and calls go through that one; the raw pointer in _deps
// would not notice the list's destruction.
ListCardOperations::ListCardOperations(ListCardOperationsDeps deps)
    : _deps(std::move(deps)), _list(_deps.list) {
    Q_ASSERT(_deps.list);
}

void ListCardOperations::contentOperation(const ContentBean& note, const QString& operation, int index) {
    Q_UNUSED(index);  // the card's place in the list; the dispatch finds the note by its ids
    // Covers a list destroyed while its cards are still alive, and a null list in builds where the
    // assertion is compiled out.
    if (!_list) {
        LogUtils::w(QStringLiteral("card action without its list: ") + operation);
        return;
    }
    // Runs on its own; the card never waits for it.
    (void)_list->contentOperation(note, dispatchValue(operation));
}

void ListCardOperations::fileReUpload(const ContentBean& note) {
    if (_deps.reUpload) {
        _deps.reUpload(note);
    }
}

void ListCardOperations::openNote(const ContentBean& note) {
    if (_deps.openDetail) {
        _deps.openDetail(note);
    }
}

void ListCardOperations::openAppendRecord(const ContentBean& parent, const ContentBean& record) {
    if (_deps.openRecordDetail) {
        _deps.openRecordDetail(parent, record);
    } else {
        // Goes through openNote(), so without any detail callback the tap has no effect.
        openNote(parent);
    }
}

void ListCardOperations::warn(const QString& text) {
    if (_deps.warn) {
        _deps.warn(text);
    } else {
        ToastUtil::showWaringToast(text);
    }
}

void ListCardOperations::openUrl(const QString& url) {
    // Checked ahead of both openers, so a supplied callback also receives only addresses that pass
    // the rule.
    if (!isOpenableUrl(url)) {
        return;
    }
    if (_deps.openUrl) {
        _deps.openUrl(url);
    } else {
        QDesktopServices::openUrl(QUrl(url));
    }
}

std::unique_ptr<CardOperations> makeCardOperations(
    ContentListController& list, ContentBottomController* composer,
    std::function<void(const ContentBean&)> openDetail,
    std::function<void(const ContentBean&, const ContentBean&)> openRecordDetail) {
    ListCardOperationsDeps deps;
    deps.list = &list;
    deps.openDetail = std::move(openDetail);
    deps.openRecordDetail = std::move(openRecordDetail);
    if (composer) {
        // The callback can outlive the composer; the guard turns a late re-send into a no-op.
        QPointer<ContentBottomController> guard(composer);
        deps.reUpload = [guard](const ContentBean& note) {
            if (guard) {
                (void)guard->fileReUpload(note);
            }
        };
    }
    // warn and openUrl stay empty here, so the toast and the desktop's opener are used.
    return std::make_unique<ListCardOperations>(std::move(deps));
}

}  // namespace vorlen::notes::cards
