/*
 * Sets up a note detail logic that talks to the local test service over a real client, with a fake
 * clock, a key-value file in a temporary directory and its own event bus. A test builds a note
 * with `detailNote`, prepares the service's answers through `state()`, calls `open` and then waits
 * for requests or conditions in the event loop. The fixture owns everything the logic points to,
 * so the logic has to be destroyed first.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "detail/note_detail_logic.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/http/dio_manager.h"
#include "foundation/key_value_store.h"
#include "local_service/routes/detail_state.h"
#include "platform/secret_protector.h"
#include "support/fake_clock.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"

namespace vorlen::test {

/// A note for the detail view: a recording with one attachment "f1" unless told otherwise.
inline ContentBean detailNote(const QString& uid, std::optional<qint64> soundType,
                              std::optional<qint64> summaryStatus,
                              const QString& type = QStringLiteral("audio")) {
    ContentBean note;
    note.unique_id = uid;
    note.id = uid;
    note.type = type;
    // Passing nullopt leaves the field unset, which is a different case from 0.
    note.soundType = soundType;
    note.summaryStatus = summaryStatus;
    note.create_time = 1'700'000'000;
    Media media;
    media.id = QStringLiteral("f1");
    media.name = QStringLiteral("录音.mp3");
    media.size = 2048;
    media.duration = 600;
    // The attachment is set whatever `type` says.
    note.attachment = MediaList{media};
    return note;
}

inline QJsonObject segment(qint64 begin, const std::optional<QString>& name) {
    QJsonObject o{{"begin_time", begin}, {"end_time", begin + 1000}, {"text", "…"}};
    // Without a name the key is missing altogether, while an empty name is sent as an empty
    // string.
    if (name) {
        o.insert("user_name", *name);
    }
    return o;
}

/// The local service, a client of it, a stepped clock, a key-value file and the toasts.
class DetailTest : public LocalServiceTest {
protected:
    void SetUp() override {
        // The base class has to run first, because the client needs the address of the running
        // service.
        LocalServiceTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        client = std::make_unique<DioManager>(service->baseUrl(local::Role::api) + QStringLiteral("/"));
        store = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        store->open();
    }
    void TearDown() override {
        // The logic goes before the bus is cleared and the service stops, since it holds pointers
        // to the client and the bus.
        logic.reset();
        bus.clear();
        LocalServiceTest::TearDown();
    }

    local::DetailState& state() { return service->state<local::DetailState>(); }

    // Hands out plain pointers to members of the fixture; ownership stays here.
    detail::NoteDetailDeps deps() {
        detail::NoteDetailDeps d;
        d.api = client.get();
        d.clock = &clock;
        d.store = store.get();
        d.bus = &bus;
        return d;
    }

    // Replaces the logic of an earlier call, so a reference returned before is no longer valid.
    detail::NoteDetailLogic& open(const ContentBean& note) {
        logic = std::make_unique<detail::NoteDetailLogic>(deps(), note, std::nullopt,
                                                          note.unique_id.value_or(""));
        logic->onInit();
        return *logic;
    }

    [[nodiscard]] qsizetype asked(const QString& path) const { return service->requestsTo(path).size(); }
    // Waits up to ten seconds for at least `n` requests, then demands exactly `n`, so one too many
    // fails as well. With 0 it does not wait and only checks that none has come so far.
    bool waitAsked(const QString& path, qsizetype n) {
        return QTest::qWaitFor([&] { return asked(path) >= n; }, 10000) && asked(path) == n;
    }
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

    QTemporaryDir dir;
    FakeClock clock;
    EventBus bus;
    RecordingToastNotifier toasts;
    std::unique_ptr<DioManager> client;
    std::unique_ptr<KeyValueStore> store;
    // Declared last and therefore destroyed first, ahead of the members it points to.
    std::unique_ptr<detail::NoteDetailLogic> logic;
};

}  // namespace vorlen::test
