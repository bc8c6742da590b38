/*
 * Connects the session's note tasks with one notes page. The tasks hand changed notes to the page
 * through two handlers and ask through the context sources where the user is; the cards read,
 * retry and cancel OCR through callbacks in the list dependencies. The tasks belong to the session
 * and can outlive a page, so callbacks toward the page hold guarded pointers, and the two handlers
 * are cleared when it is destroyed.
 */
#include "app/notes_page_tasks.h"

#include <QApplication>
#include <QPointer>

#include "discovery/book_detail_logic.h"
#include "discovery/discovery_page_controller.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/content_controller.h"
#include "notes/operations/content_list_controller.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/auto_summary_guide_dialog.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_session.h"
#include "shell/main_page_controller.h"

namespace vorlen {

namespace {

constexpr int kSettingsPage = int(MainPageTab::setting);

// Converted by number, so both enums must give a status the same number: a task status of value 1
// becomes card status 1. No task stays an empty optional.
std::optional<notes::cards::OcrTaskStatus> asCardStatus(std::optional<notes::AutoSummaryTaskStatus> s) {
    if (!s) {
        return std::nullopt;
    }
    return notes::cards::OcrTaskStatus(int(*s));
}

}  // namespace

void attachComposerTasks(AppSession& session, notes::ContentBottomDeps& composer) {
    notes::NoteTasks& tasks = session.noteTasks();
    PageControllerRegistry* registry = &session.controllers();
    composer.summaries = &tasks.autoSummaries();
    // Lives as long as the session that opens it.
    auto* guide = new notes::ui::AutoSummaryGuideDialogPort(
        [] { return QApplication::activeWindow(); },
        [registry] {
            if (MainPageController* main = registry->find<MainPageController>()) {
                main->jumpToPage(kSettingsPage);
            }
        });
    composer.summaryGuide = guide;
    // Nothing else here frees the guide, as the composer gets a plain pointer. The lambda takes
    // only the guide: at destroyed() the AppSession part of the object is already gone.
    QObject::connect(&session, &QObject::destroyed, [guide] { delete guide; });
}

void attachNoteTasks(AppSession& session, notes::ContentController& controller,
                     notes::ContentListController* list, notes::ui::NoteListViewDeps& listDeps) {
    notes::NoteTasks& tasks = session.noteTasks();
    QPointer<notes::ContentController> page(&controller);
    QPointer<notes::ContentListController> operations(list);
    tasks.setShowNote([page](const ContentBean& note) {
        if (page) {
            page->updateContentListItem(note);
        }
    });
    tasks.setSendEdit([operations, page](const ContentBean& note) {
        if (operations) {
            operations->uploadContentText(note);
        } else if (page) {
            // Without list operations the edit is not sent through uploadContentText; only the
            // page's item changes.
            page->updateContentListItem(note);
        }
    });
    PageControllerRegistry* registry = &session.controllers();
    notes::NoteContextSources sources;
    // An empty optional means that the controller is not registered, which differs from index 0.
    sources.mainPageIndex = [registry]() -> std::optional<int> {
        const MainPageController* main = registry->find<MainPageController>();
        return main ? std::optional<int>(main->currentIndex()) : std::nullopt;
    };
    sources.discoveryShowsBooks = [registry]() -> std::optional<bool> {
        const auto* discovery = registry->find<discovery::DiscoveryPageController>();
        return discovery ? std::optional<bool>(discovery->selected() == discovery::DiscoveryFeature::books)
                         : std::nullopt;
    };
    sources.selectedFolderId = [page]() -> std::optional<QString> {
        // Ids of 0 and below count as no folder: 7 gives "7", 0 gives an empty optional, as does a
        // page not filtered by folder.
        if (!page || !page->shouldFilterByFolder() || page->getCurrentFolderId() <= 0) {
            return std::nullopt;
        }
        return QString::number(page->getCurrentFolderId());
    };
    // The book page's controller while a book's page is open (the discovery page's).
    sources.bookDetailOpen = [registry] { return registry->contains<discovery::BookDetailLogic>(); };
    sources.openBookId = [registry]() -> std::optional<qint64> {
        const auto* book = registry->find<discovery::BookDetailLogic>();
        // Tests that the id is present, not its value, so a stored 0 is returned.
        return book && book->book().bookId ? book->book().bookId : std::nullopt;
    };
    tasks.setContextSources(std::move(sources));

    // A plain pointer into the session, so the card callbacks below must not run after the session
    // has gone.
    notes::AutoSummaryTaskHelper* helper = &tasks.autoSummaries();
    listDeps.ocrTask = [helper](const QString& uid) { return asCardStatus(helper->imageOcrStatus(uid)); };
    listDeps.ocrRetry = [helper](const ContentBean& note) {
        QStringList ids;
        for (const Media& m : note.attachment.value_or(MediaList{})) {
            // Media without an id are left out: the ids "a", "" and none give a list with just
            // "a".
            if (m.id && !m.id->isEmpty()) {
                ids.append(*m.id);
            }
        }
        const QString uid = note.unique_id.value_or(QString());
        (void)helper->updateTaskStatus(uid, notes::AutoSummaryTaskStatus::processing);
        helper->startImageOcr(uid, ids);
    };
    listDeps.ocrCancel = [helper](const ContentBean& note) {
        (void)helper->deleteTask(note.unique_id.value_or(QString()));
    };
    notes::NoteContextManager* context = &tasks.context();
    listDeps.inBook = [context] { return context->isInContext(); };
}

void wireNoteTasks(AppSession& session, notes::ui::ContentPage& page) {
    notes::NoteTasks& tasks = session.noteTasks();
    QPointer<notes::ui::ContentPage> shown(&page);
    // Whichever note's status changed, the whole visible list is repainted; no row is looked up.
    QObject::connect(&tasks.autoSummaries(), &notes::AutoSummaryTaskHelper::statusChanged, &page, [shown] {
        if (shown && shown->list()) {
            shown->list()->viewport()->update();
        }
    });
    // The session may go first, hence the guard. The context sources stay set: their folder lookup
    // gives an empty optional by itself once the controller has gone.
    QObject::connect(&page, &QObject::destroyed, [alive = QPointer<AppSession>(&session)] {
        if (alive) {
            alive->noteTasks().setShowNote({});
            alive->noteTasks().setSendEdit({});
        }
    });
}

}  // namespace vorlen
