/*
 * Builds the writing service anew for each test on the base fixture's client and hands the test
 * the state the local service keeps for the writing routes. Set-up lets the base go first and
 * tear-down lets it go last, because the writing service is constructed from the base's client and
 * should be gone before it.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "foundation/http_fixture.h"
#include "local_service/routes/government_writing_state.h"
#include "writing/government_writing_service.h"

namespace vorlen::writing::test {

/// The local service, a client on it and the writing service over that client.
class WritingServiceTest : public vorlen::test::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        client->setTimeouts(3000, 3000);
        writing = std::make_unique<GovernmentWritingService>(*client);
    }
    void TearDown() override {
        writing.reset();
        HttpTest::TearDown();
    }

    // The service creates this object on first use and returns the same one afterwards, so changes
    // a test makes here stay.
    local::GovernmentWritingState& served() { return service->state<local::GovernmentWritingState>(); }
    static QJsonObject firstBody(const QString& requestId = QStringLiteral("01JFGZQ8Y4V6T3N2M1K0H9G8F7"),
                                 const QString& noteId = QStringLiteral("note-gw-1")) {
        return QJsonObject{{"request_id", requestId},
                           {"note_unique_id", noteId},
                           {"template_code", "notice"},
                           {"template_version", 3},
                           {"form_id", "meeting"},
                           {"values", QJsonObject{{"topic", QStringLiteral("第三季度工作总结会议")}}},
                           {"custom_values", QJsonObject()}};
    }

    std::unique_ptr<GovernmentWritingService> writing;
};

}  // namespace vorlen::writing::test
