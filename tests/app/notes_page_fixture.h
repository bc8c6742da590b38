// The composed notes page's test fixture: the signed-in window as the program composes it (the
// shell with the notes page installed) against the local service over 127.0.0.1.
#pragma once

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "account/sign_out.h"
#include "account/user_info_manager.h"
#include "app/composed_window_fixture.h"
#include "app/notes_page_media.h"
#include "app/notes_page_wiring.h"
#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_dialog.h"
#include "detail/ui/note_detail_page.h"
#include "folder.pb.h"
#include "foundation/app_storage_util.h"
#include "foundation/connectivity/connectivity_manager.h"
#include "foundation/connectivity/reachability_checker.h"
#include "foundation/environment.h"
#include "foundation/event_bus.h"
#include "foundation/file_dialog_service.h"
#include "foundation/http/dio_manager.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "local_service/routes/transfer_state.h"
#include "notes/cards/card_rules.h"
#include "notes/composer/append/ui/append_record_dialog_widget.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/content_controller.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "support/local_service_fixture.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "support/test_video.h"
#include "support/widgets/drop_menus.h"
#include "sync/connection_sync.h"
#include "sync/socket_manager_util.h"
#include "transfer/oss_client.h"
#include "transfer/oss_token_manager.h"
#include "transfer/transfer_fixture.h"
#include "vl_block_list.pb.h"

using namespace vorlen;

namespace {

using PulledItem = vl_block_list::VlBlockList::VlBlockItem;

// The inline edit panel laid over `list`'s card, once it shows within the bound; null otherwise.
[[maybe_unused]] QPointer<notes::EditContent> shownInlineEditPanel(notes::ui::NoteListView& list,
                                                                   int timeoutMs = 15000) {
    QPointer<notes::EditContent> panel;
    test::waitUntil(
        [&] {
            panel = list.viewport()->findChild<notes::EditContent*>("inlineEditPanel");
            return panel && panel->isVisible();
        },
        timeoutMs);
    return panel && panel->isVisible() ? panel : nullptr;
}

// The note detail dialog shown over the window, once one shows within the bound; null otherwise.
[[maybe_unused]] QPointer<detail::ui::NoteDetailDialog> shownDetailDialog(int timeoutMs = 2000) {
    QPointer<detail::ui::NoteDetailDialog> dialog;
    test::waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<detail::ui::NoteDetailDialog*>(w); d && d->isVisible()) {
                    dialog = d;
                }
            }
            return !dialog.isNull();
        },
        timeoutMs);
    return dialog;
}

// Taps the first card's text until its detail shows (a reload of the list, as the catch-up after
// the connection, drops a tap still waiting for its double-click window); null when none shows.
[[maybe_unused]] QPointer<detail::ui::NoteDetailDialog> tapFirstCardForDetail(notes::ui::NoteListView* list) {
    QPointer<detail::ui::NoteDetailDialog> dialog;
    for (int attempt = 0; attempt < 5 && dialog.isNull(); ++attempt) {
        list->scrollToNote(0);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(0);
        if (!layout) {
            return {};
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          layout->text.translated(list->cardRect(0).topLeft()).center());
        dialog = shownDetailDialog();
    }
    return dialog;
}

PulledItem servedNote(const QString& uid, const QString& text, qint64 time, const QStringList& tags = {},
                      qint64 folderId = 0) {
    PulledItem item;
    item.set_folder_id(folderId);
    item.set_unique_id(uid.toStdString());
    item.set_content(QStringLiteral(R"([{"insert":"%1\n"}])").arg(text).toStdString());
    item.set_type(1);
    item.set_status(1);
    item.set_create_time(time);
    item.set_update_time(time);
    for (const QString& t : tags) {
        item.add_tags(t.toStdString());
    }
    return item;
}

inline folder::Folder servedFolder(int id, int pid, int level, const char* name) {
    folder::Folder f;
    f.set_id(id);
    f.set_pid(pid);
    f.set_level(level);
    f.set_name(name);
    f.set_uniqueid(QStringLiteral("f%1").arg(id).toStdString());
    f.set_createdat("2024-05-01T10:00:00Z");
    return f;
}

/// The entries of a popup menu: their values, and their labels with "|" for a separator.
struct PopupEntries {
    QStringList values;
    QStringList labels;
};

/// Runs `open` (which opens a popup menu, the toolkit's or the shared drop menu), notes the menu's entries
/// and clicks the entry of `value` with the mouse (an empty value closes the menu without a choice).
inline PopupEntries choosePopupEntry(const std::function<void()>& open, const QString& value) {
    PopupEntries entries;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (controls::PopupMenuOverlay* drop = test::shownDropMenu()) {
            poll.stop();
            const test::DropMenuRead read = test::readDropMenu(drop);
            entries.values = read.values;
            entries.labels = read.labels;
            test::pressDropMenuEntry(drop, value);
            return;
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            entries.labels << (a->isSeparator() ? QStringLiteral("|") : a->text());
            if (!a->isSeparator()) {
                entries.values << a->data().toString();
                if (!value.isEmpty() && a->data().toString() == value) {
                    chosen = a;
                }
            }
        }
        if (chosen) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        }
        if (menu->isVisible()) {
            menu->close();
        }
    });
    poll.start();
    open();
    // A menu shown with popup() rather than exec() is taken on the poll's next round.
    test::waitUntil([&] { return !poll.isActive(); }, 15000);
    return entries;
}

/// The values of the popup `open` opens, after choosing `value`.
inline QStringList chooseFromPopup(const std::function<void()>& open, const QString& value) {
    return choosePopupEntry(open, value).values;
}

/// The context menu of `list` at a point of its viewport: its values, after choosing `value`.
inline QStringList contextMenuAt(notes::ui::NoteListView* list, QPoint at, const QString& value) {
    return chooseFromPopup(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
        },
        value);
}

/// Right-clicks `list` at a point of its viewport through the window, as the mouse does: the
/// labels of the menu that opens ("|" for a separator), after clicking the entry of `value`.
inline QStringList rightClickAndChoose(notes::ui::NoteListView* list, QPoint at, const QString& value) {
    const PopupEntries entries = choosePopupEntry(
        [&] {
            QWidget* window = list->window();
            QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                              list->viewport()->mapTo(window, at));
        },
        value);
    return entries.labels;
}

/// Right-clicks the card of note index `index` and clicks the entry of `value` with the mouse.
inline bool pickFromCardMenu(notes::ui::NoteListView* list, int index, const QString& value) {
    list->viewport()->repaint();
    return contextMenuAt(list, list->cardRect(index).center(), value).contains(value);
}

class ServedStorage {
public:
    explicit ServedStorage(local::LocalService& service) {
        service.state<local::TransferState>().clientPublicKeyPem = test::TestKeyPair::shared().publicPem;
        tokens.setPrivateKeyPem(test::TestKeyPair::shared().privatePem);
        tokens.setTimings(15000, 20);
        OssTokenManager::setInstance(&tokens);
        OssClient::setOriginOverride(service.baseUrl() + QStringLiteral("/oss"));
    }
    ~ServedStorage() {
        OssClient::setOriginOverride(QString());
        OssTokenManager::setInstance(nullptr);
    }
    OssTokenManager tokens;
};

class NotesPageWiringTest : public test::ComposedSessionTest {
protected:
    /// As `app/main.cpp` does: the shell, the notes page installed, then started.
    void start(const std::function<NotesPageExtras(AppShell&)>& extras = {}) {
        shell = std::make_unique<AppShell>(shellConfig);
        shell->setTrayAvailable([] { return false; });
        shell->setQuitHandler([] {});
        installNotesPage(*shell, extras ? extras(*shell) : NotesPageExtras{});
        shell->start();
        // The session watches the internet's addresses; this machine reaches only 127.0.0.1.
        ConnectivityManager::getInstance().initListen(&network);
        shell->homeWindow()->resize(1200, 800);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->homeWindow()));
    }
    /// Signs in over one served note "n1" and starts the window: true once the note is listed,
    /// the sync socket is connected and the start's catch-up with what it pulls is over.
    [[nodiscard]] bool startOverOneServedNote() {
        served().pullStore.push_back(servedNote("n1", "first", 1720000000));
        signIn();
        start();
        return test::waitUntil([&] { return listed() == QStringList{"n1"}; }, 15000) && startUpSettled();
    }
    NotesPageParts parts() const {
        return notesPageParts(shell->homeWindow()->findChild<notes::ui::ContentPage*>("notesPage"));
    }
    /// The connection's catch-up is answered, and the list's read of the store after it and the
    /// cards' layout are behind us: what the test presses next is what stays on screen.
    [[nodiscard]] bool settled() const {
        if (!test::settleWithService(*service)) {
            return false;
        }
        notes::ContentController* c = parts().controller;
        if (c && !test::waitUntil([&] { return !c->localReloadPending(); }, 15000)) {
            return false;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }
    /// The append-record dialog once it shows over the window (it deletes itself once closed).
    QPointer<notes::AppendRecordDialogWidget> shownAppendDialog() const {
        QPointer<notes::AppendRecordDialogWidget> dialog;
        test::waitUntil(
            [&] {
                dialog = shell->homeWindow()->findChild<notes::AppendRecordDialogWidget*>();
                return dialog && dialog->isVisible();
            },
            15000);
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    /// The first tile of the append editor's media strip once it shows, else null.
    static QToolButton* shownAppendTile(notes::AppendRecordDialogWidget* dialog, int timeoutMs) {
        QToolButton* tile = nullptr;
        test::waitUntil(
            [&] {
                tile = dialog->editor()->findChild<QToolButton*>("appendRecordTile");
                return tile && tile->isVisible();
            },
            timeoutMs);
        return tile && tile->isVisible() ? tile : nullptr;
    }
    /// The window's media without a window hub, keeping its pictures under `runtime`.
    static std::unique_ptr<NotesPageMedia> hublessMedia(const QTemporaryDir& runtime) {
        return std::make_unique<NotesPageMedia>(
            NotesPageMedia::Deps{nullptr, {}, runtime.path() + "/pictures"});
    }
    /// A short clip whose first picture is red and whose later ones are blue.
    static bool writeRedThenBlueClip(const QString& path) {
        return test::writeTestVideo(path, 64, 48, QColor(220, 30, 30), QColor(30, 30, 220));
    }
    /// Whether the window's start is over, awaited: the sync socket connected, the first load
    /// and the catch-up of that connection pulled and stored, and what they started answered. A
    /// case that changes a pulled note locally starts from here, or a late pull of the service's
    /// copy may write over its change.
    bool startUpSettled() {
        return test::waitUntil(
                   [&] {
                       return socket().status() == SocketStatus::socketStatusConnected && parts().catchUp &&
                              parts().catchUp->rounds() >= 1 && !parts().catchUp->isRunning() &&
                              !parts().controller->isPulling();
                   },
                   15000) &&
               test::settleWithService(*service) && !parts().controller->isPulling();
    }
    QStringList listed() const {
        QStringList ids;
        if (notes::ContentController* c = parts().controller) {
            for (const ContentBean& n : c->contentList()) {
                ids << n.unique_id.value_or(QString());
            }
        }
        return ids;
    }
    /// The header button of the card in row `row` (the first by default).
    QPoint headerAction(notes::cards::HeaderActionId id, int row = 0) const {
        notes::ui::NoteListView* list = parts().page->list();
        list->scrollToNote(row);
        list->viewport()->repaint();
        const auto layout = list->cardLayout(row);
        if (!layout) {
            return {};
        }
        for (const auto& a : layout->actions) {
            if (a.action.id == id) {
                return a.rect.translated(list->cardRect(row).topLeft()).center();
            }
        }
        return {};
    }
    size_t pulls() const { return service->requestsTo("/v1/pull/block").size(); }
    local::NoteServiceState& served() { return service->state<local::NoteServiceState>(); }
    SocketManagerUtil& socket() const { return shell->session().services().syncSocket(); }
    /// The window's services as the test gives them (a fake clock for its timers); the process's
    /// own where left empty.
    AppServicesConfig shellConfig;
};

/// The system's open dialog: answers with the files the test chose and keeps what it was asked.
class ChosenFilesDialog final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        requests.append(request);
        co_return files;
    }
    QStringList files;
    QList<FileDialogRequest> requests;
};

/// The file dialogs as the user leaves them: cancelled (or, with `folder` set, that folder
/// picked), each request noted.
class CancelledDialogs final : public FileDialogService {
public:
    QCoro::Task<QStringList> run(FileDialogRequest request) override {
        asked.append(request.mode);
        if (request.mode == FileDialogRequest::Mode::Folder && !folder.isEmpty()) {
            co_return QStringList{folder};
        }
        co_return QStringList{};
    }
    QList<FileDialogRequest::Mode> asked;
    QString folder;
};

/// The one file the folder holds with this extension, once it is there.
inline QString exportedFile(const QString& folder, const QString& extension) {
    QString found;
    test::waitUntil(
        [&] {
            const QStringList files = QDir(folder).entryList({QStringLiteral("*.") + extension}, QDir::Files);
            found = files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
            return !found.isEmpty();
        },
        15000);
    return found;
}

/// A stand-in for the preview window's program, written into `dir`: it reports the hub and token
/// it was started with in "window-<its second argument>" and stays running; its path, or empty.
inline QString writePreviewWindowStandIn(const QString& dir) {
    const QString script = QDir(dir).filePath(QStringLiteral("preview.sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$VORLEN_WINDOW_HUB\" \"$VORLEN_WINDOW_TOKEN\" "
                       "> '%1/window-'\"$2\"'.tmp'\nmv '%1/window-'\"$2\"'.tmp' '%1/window-'\"$2\"\n"
                       "exec sleep 60\n")
            .arg(dir)
            .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

}  // namespace
