#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <ctime>

#include "local_service/routes/search_state.h"
#include "local_service/routes/server_state.h"
#include "notes/notes_fixture.h"

namespace vorlen::test {

/// Local times in these tests are China's (UTC+8, no daylight saving), whatever the machine says.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* zone = "Asia/Shanghai")
        : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedTimeZone() {
        if (_had) {
            qputenv("TZ", _old);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray _old;
    bool _had;
};

/// A note object as the server sends it in a search answer.
inline QJsonObject serverNote(const QString& uid, const QString& text, int type = 1,
                              const QJsonArray& children = {}) {
    QJsonObject o{{"unique_id", uid},
                  {"type", type},
                  {"status", 1},
                  {"create_time", 1714500000},
                  {"content", QJsonArray{QJsonObject{{"insert", text + "\n"}}}}};
    if (!children.isEmpty()) {
        o.insert("children", children);
    }
    return o;
}

/// The store as the program opens it, the local service and the shared API client, in a pinned
/// time zone.
class SearchTest : public NotesTest {
protected:
    local::SearchState& searchState() { return service->state<local::SearchState>(); }
    local::ServerState& serverState() { return service->state<local::ServerState>(); }

    PinnedTimeZone zone;
};

}  // namespace vorlen::test
