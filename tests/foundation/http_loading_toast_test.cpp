#include <gtest/gtest.h>

#include "http_fixture.h"
#include "support/recording_toast_notifier.h"

using namespace vorlen;
using vorlen::test::FailRecorder;
using vorlen::test::runTask;

namespace {

/// The client with no feedback of its own installed: its messages go to the toast notifier.
class HttpLoadingToastTest : public test::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        LoadingFeedback::setInstance(nullptr);
    }
    test::RecordingToastNotifier toasts;
};

TEST_F(HttpLoadingToastTest, ErrorsReachTheNotifierOnlyWithLoading) {
    const QString path = QStringLiteral("/v1/test/echo");
    answer(path, R"({"code":5001,"msg":"余额不足"})");
    runTask(client->execute(path, {}));
    answer(path, R"({"code":5001,"msg":"余额不足"})");
    runTask(client->execute(path, {}, {}, {}, false));
    EXPECT_EQ(toasts.calls, std::vector<QString>{QStringLiteral("error|余额不足")});
}

TEST_F(HttpLoadingToastTest, NetworkFailureShowsTheNetworkMessageAndOtherFailuresDismiss) {
    local::Behaviour stall;
    stall.stallAfterHeaders = true;
    service->setBehaviour("/v1/test/echo", stall);
    FailRecorder fail;
    runTask(client->execute("/v1/test/echo", {}, fail.callback()));
    ASSERT_EQ(fail.calls.size(), 1);
    EXPECT_EQ(toasts.calls, std::vector<QString>{QStringLiteral("error|网络不稳定，请检查你的网络")});

    // A bad answer is not a network failure: the loading indicator is ended without a message.
    toasts.calls.clear();
    service->clearBehaviours();
    answer("/v1/test/echo", "<html>502</html>", 502, "text/html");
    runTask(client->execute("/v1/test/echo", {}, fail.callback()));
    EXPECT_EQ(toasts.calls, std::vector<QString>{QStringLiteral("dismiss")});
}

}  // namespace
