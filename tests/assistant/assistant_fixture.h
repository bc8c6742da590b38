/*
 * Runs a local service with a client and a connected sync socket, and puts any number of live
 * assistants on top of them. open() builds one assistant, joins its three controllers to each
 * other and to the push fan-out, and waits for its list to settle; ask() then drives a question
 * through the bottom bar until the answer ends. All assistants share one client, socket and
 * config, and their callbacks write into the fixture's toasts and actions. Teardown goes from the
 * assistants down to the service they run on.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

#include "assistant/ai_assistant_answer_logic.h"
#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/ai_helper_config_util.h"
#include "assistant/assistant_push_fan_out.h"
#include "foundation/http_fixture.h"
#include "local_service/routes/assistant_state.h"
#include "local_service/routes/sync_socket_state.h"
#include "sync/socket_manager_util.h"

namespace vorlen::assistant::test {

/// One host's three controllers, made and joined as a host makes them.
struct Assistant {
    // Declared first and so destroyed last: bar and answers are each handed a raw pointer to
    // logic.
    std::unique_ptr<AiAssistantLogic> logic;
    std::unique_ptr<AiAssistantBottomBarLogic> bar;
    std::unique_ptr<AiAssistantAnswerLogic> answers;
};

/// The local service, the window's client and sync socket on it, and assistants over them.
class AssistantTest : public vorlen::test::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        // Bounds a loaded machine cannot reach on the loopback: no case here waits on them.
        client->setTimeouts(15000, 15000);
        socket = std::make_unique<SocketManagerUtil>();
        socket->init("dev-1", service->wsBaseUrl() + "/ws", [] { return QStringLiteral("token-ok"); });
        // A failed assertion here leaves config and fanOut null and the test body does not run;
        // TearDown still does, and resetting null pointers is harmless.
        ASSERT_TRUE(
            vorlen::test::waitUntil([&] { return socket->status() == SocketStatus::socketStatusConnected; }));
        config = std::make_unique<AiHelperConfigUtil>(client.get());
        fanOut = std::make_unique<AssistantPushFanOut>(*socket);
    }
    void TearDown() override {
        // Users go before what they use: assistants hold raw pointers to config, socket and
        // client, and the fan-out was built on the socket.
        assistants.clear();
        fanOut.reset();
        config.reset();
        socket.reset();
        HttpTest::TearDown();
    }

    AssistantDeps deps() {
        AssistantDeps d;
        d.client = client.get();
        d.socket = socket.get();
        d.config = config.get();
        // online is read at each call, so a test can go offline after open(), whereas silenceMs
        // below is copied and must be set before it.
        d.isOnline = [this] { return online; };
        d.toast = [this](const QString& t) { toasts.append(t); };
        d.sendAction = [this](const QString& c) { actions.append(c); };
        d.streamSilenceMs = silenceMs;
        return d;
    }

    /// A host's assistant, started and settled (its list no longer loading).
    Assistant& open(std::optional<AiAssistantTypeModel> model = std::nullopt, AnswerDeps answer = {}) {
        auto a = std::make_unique<Assistant>();
        a->logic = std::make_unique<AiAssistantLogic>(deps(), model);
        a->bar = std::make_unique<AiAssistantBottomBarLogic>(deps(), model);
        a->answers = std::make_unique<AiAssistantAnswerLogic>(deps(), std::move(answer), model);
        // The links go both ways and are all in place before the first onInit runs.
        a->logic->setCompanions(a->bar.get(), a->answers.get());
        a->bar->setAssistant(a->logic.get());
        a->answers->setAssistant(a->logic.get());
        fanOut->join(a->logic.get());
        a->bar->onInit();
        a->logic->onInit();
        AiAssistantLogic* logic = a->logic.get();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(
            vorlen::test::waitUntil([logic] { return logic->listPageState() != ChatPageEnum::loading; }));
        // Holding pointers keeps each Assistant at a fixed address, so references from earlier
        // open() calls survive later ones.
        assistants.push_back(std::move(a));
        return *assistants.back();
    }
    // The assistant stays in the vector after closing, so a test can still read its rows.
    void close(Assistant& a) {
        fanOut->leave(a.logic.get());
        a.logic->onClose();
        a.bar->onClose();
    }

    /// Types the question and presses send; waits until the answer no longer runs.
    bool ask(Assistant& a, const QString& text) {
        // The same button sends and stops, so this must not be called while an answer runs. The
        // 10000 bound has to stay above the waits the tests stage, such as a 2000 ms silence or a
        // 4000 ms delay.
        a.bar->setText(text);
        a.bar->sendOrStopClick();
        return vorlen::test::waitUntil([&a] { return !a.logic->dialogueModel().isAwaitAnswer(); }, 10000);
    }

    // Needs at least one row in the list. A row without a message reads as an empty string.
    static QString lastMessage(const Assistant& a) {
        return a.logic->dialogueModel().list->last().message.value_or(QString());
    }
    static ChatStateEnum lastState(const Assistant& a) { return a.logic->dialogueModel().list->last().state; }
    static QString dialogueOf(const Assistant& a) {
        return a.logic->dialogueModel().dialogueId.value_or(QString());
    }

    local::AssistantState& served() { return service->state<local::AssistantState>(); }
    local::SyncSocketState& peer() { return service->state<local::SyncSocketState>(); }
    // Takes an index into the request log, normally its size noted beforehand. Dropping three
    // characters turns "/v1/dialogue/list" into "/dialogue/list"; requests outside the two
    // prefixes are left out.
    QStringList pathsAfter(qsizetype from) const {
        QStringList out;
        const auto& all = service->requests();
        for (size_t i = size_t(from); i < all.size(); ++i) {
            if (all[i].path.startsWith("/v1/ai-assistant") || all[i].path.startsWith("/v1/dialogue")) {
                out << all[i].path.mid(3);
            }
        }
        return out;
    }

    std::unique_ptr<SocketManagerUtil> socket;
    std::unique_ptr<AiHelperConfigUtil> config;
    std::unique_ptr<AssistantPushFanOut> fanOut;
    std::vector<std::unique_ptr<Assistant>> assistants;
    // Shared by all assistants and never cleared by the fixture, so a test clears it before the
    // step it checks.
    QStringList toasts;
    QStringList actions;
    bool online = true;
    int silenceMs = 30000;
};

// An attachment whose upload is already over, with a 32-character hash, so sending does not wait
// for it.
inline ContentAnalysi readyFile(const QString& id, const QString& name) {
    ContentAnalysi a =
        ContentAnalysi::uploadingResource(id, name, "test/ai-chat/" + id, 10)
            .copyWith(upload_type::kReady, std::nullopt, QStringLiteral("0123456789abcdef0123456789abcdef"));
    return a;
}

inline ContentBean note(const QString& id) {
    ContentBean n;
    n.unique_id = id;
    return n;
}

}  // namespace vorlen::assistant::test
