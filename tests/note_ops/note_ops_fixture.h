/*
 * Runs the list operations of the notes page against the store and a local service, and records
 * each effect so that a test can read it back. A test stores notes, calls showPage to load them,
 * then calls run, which hands the shown copy of a note to ContentListController. The results end
 * up in the recorders for toasts, dialogs, actions and the safety box, in the stored rows, and in
 * the requests the service received. Batch operations exist only after connectSocket.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStringList>

#include <algorithm>

#include "foundation/dialog_presenter.h"
#include "local_service/routes/note_op_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "notes/notes_fixture.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"
#include "notes/operations/note_action_ports.h"
#include "support/recording_toast_notifier.h"
#include "support/service_round_trip.h"
#include "support/test_support.h"
#include "sync/socket_manager_util.h"
#include "transfer/transfer_database_helper.h"
#include "transfer/upload_manager.h"

namespace vorlen::test {

/// The handlers of later parts of the window: records what reached them.
class RecordingActions final : public notes::NoteActionPorts {
public:
    // Takes the value and the note by value, so they stay valid in the coroutine whatever the
    // caller does with its own. An entry reads "share|n1", and answer is what the caller is told
    // about the outcome.
    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs) override {
        ran.append(value + "|" + note.unique_id.value_or(QString()));
        co_return answer;
    }
    QStringList ran;
    bool answer = true;
};

/// The safety box until it lands.
class FakeSafetyBox final : public notes::SafetyBoxPort {
public:
    QCoro::Task<bool> isOpenedSafetyBox() override {
        // Counts the questions put to the server, which lets a test prove that a stored flag made
        // the question unnecessary.
        ++serverAsked;
        co_return serverOpened;
    }
    QCoro::Task<bool> showPasswordPage(notes::PwdType type) override {
        pages.append(type == notes::PwdType::checkPwd ? "checkPwd" : "newPwd");
        co_return passwordDone;
    }
    void pullNoteList() override { ++pulled; }
    void onMoveOut(const ContentBean& note) override { movedOut.append(note.unique_id.value_or(QString())); }
    bool serverOpened = false;
    bool passwordDone = true;
    int serverAsked = 0;
    int pulled = 0;
    QStringList pages;
    QStringList movedOut;
};

/// The user at the common dialog: records the title and presses confirm or cancel.
class AnsweringDialogs final : public DialogPresenter {
public:
    // Registers itself as the presenter for the whole process and unregisters on destruction, so
    // two of these must not be alive at once.
    AnsweringDialogs() { DialogPresenter::setInstance(this); }
    ~AnsweringDialogs() override { DialogPresenter::setInstance(nullptr); }
    QCoro::Task<> showCommonDialog(CommonDialogOptions options) override {
        titles.append(options.title);
        // The answer is given before the coroutine returns, and confirm is read at that moment, so
        // a test can change it between two runs. A missing handler is skipped.
        if (confirm && options.onConfirm) {
            options.onConfirm();
        } else if (!confirm && options.onCancel) {
            options.onCancel();
        }
        co_return;
    }
    QStringList titles;
    bool confirm = true;
};

/// The notes page over the store and the local service, with the list operations acting on it.
class NoteOpsTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        notes::ContentListDeps deps;
        deps.host = controller.get();
        deps.actions = &actions;
        deps.safetyBox = &box;
        deps.uploads = &uploads;
        // Reads isOnline on each call, so a test can go offline after SetUp. The other
        // dependencies are plain pointers to members that must outlive the list.
        deps.online = [this] { return isOnline; };
        deps.encryptDelayMs = 0;
        list = std::make_unique<notes::ContentListController>(deps);
    }
    void TearDown() override {
        // The batch operations point to the list and the socket, and the list to the page's
        // controller, so each goes before what it uses and the base tears down last.
        batch.reset();
        list.reset();
        socket.reset();
        NotesTest::TearDown();
    }
    /// The sync socket connected to the local service, and the batch operations over it.
    void connectSocket() {
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        // A failed ASSERT leaves only this helper, not the calling test, and batch then stays
        // null.
        ASSERT_TRUE(waitUntil([&] { return socket->status() == SocketStatus::socketStatusConnected; }));
        notes::BatchDeps deps;
        deps.list = list.get();
        deps.page = [this] { return controller.get(); };
        deps.socket = socket.get();
        deps.online = [this] { return isOnline; };
        batch = std::make_unique<notes::BatchOperations>(deps);
        list->setBatchOperations(batch.get());
    }
    /// Shows the stored notes on the page.
    void showPage() { controller->getPagedNoteData(); }
    [[nodiscard]] ContentBean shown(const QString& uid) const {
        for (const ContentBean& n : controller->contentList()) {
            if (n.unique_id == uid) {
                return n;
            }
        }
        // An unknown uid gives a default bean without an id, which is how isShown tells that a
        // card is absent.
        return {};
    }
    [[nodiscard]] bool isShown(const QString& uid) const {
        return !shown(uid).unique_id.value_or("").isEmpty();
    }
    void run(const QString& value, const QString& uid, notes::OperationArgs args = {}) {
        // A uid that is not on the page still runs the operation, with an empty bean, so load the
        // page first.
        runTask(list->contentOperation(shown(uid), value, args));
    }
    local::NoteOpState& ops() { return service->state<local::NoteOpState>(); }
    [[nodiscard]] QList<QJsonObject> sentTo(const QString& path) {
        QList<QJsonObject> out;
        for (const auto& r : ops().received) {
            if (r.path == path) {
                out.append(r.json);
            }
        }
        return out;
    }
    // Adds the note operations and the update-status requests. Requests to other paths that appear
    // only in service->requests() are not counted.
    [[nodiscard]] int serverCalls() { return int(ops().received.size()) + int(statusCalls()); }
    [[nodiscard]] qsizetype statusCalls() {
        qsizetype n = 0;
        for (const auto& r : service->requests()) {
            n += r.path == QLatin1String("/v1/block/update-status") ? 1 : 0;
        }
        return n;
    }
    [[nodiscard]] bool toasted(const QString& text) const {
        // A partial match is enough, so an empty text would match any recorded toast.
        return std::any_of(toasts.calls.cbegin(), toasts.calls.cend(),
                           [&](const QString& c) { return c.contains(text); });
    }

    RecordingToastNotifier toasts;
    AnsweringDialogs dialogs;
    RecordingActions actions;
    FakeSafetyBox box;
    UploadManager uploads;
    std::unique_ptr<notes::ContentListController> list;
    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<notes::BatchOperations> batch;
};

}  // namespace vorlen::test
