/*
 * Tests title generation from the caller's side: text goes to a local HTTP service, and the
 * returned title is inserted as a heading in the document. Each test builds a document, a
 * controller and a generator, runs the request to its end, then checks the document, the toasts
 * and the number of requests the service received. Replies are scripted per path where a test
 * needs a refusal, a malformed body or a delay.
 */
#include "editor/ai_title_generator.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "editor/rich_text_controller.h"
#include "editor/ui/ai_title_button.h"
#include "editor/usage_points.h"
#include "foundation/environment.h"
#include "foundation/http/dio_manager.h"
#include "foundation/toast_util.h"
#include "support/local_service_fixture.h"
#include "support/recording_toast_notifier.h"
#include "support/test_support.h"
#include "ui_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace vorlen;
using namespace vorlen::editor;
using vorlen::editor::test::hasToast;

namespace {

class AiTitleTest : public vorlen::test::LocalServiceTest {
protected:
    void SetUp() override {
        LocalServiceTest::SetUp();
        Environment::instance().setHosts(AppEnvironment::test, hosts());
        Environment::instance().setCurrent(AppEnvironment::test);
        client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
        // The sink is set through a static call and outlives the test object, so an empty function
        // takes the points here and TearDown clears it again.
        EditorUsagePoints::setSink([](PointActionType) {});
    }
    void TearDown() override {
        EditorUsagePoints::setSink({});
        LocalServiceTest::TearDown();
    }
    int requests() { return int(service->requestsTo("/v1/block/generate-title").size()); }

    vorlen::test::RecordingToastNotifier toasts;
    std::unique_ptr<DioManager> client;
};

}  // namespace

TEST_F(AiTitleTest, RefusesShortTextAndSendsTenCharacters) {
    // Blanks at both ends do not count: the line has 13 characters but only 9 remain after
    // trimming, one short of the minimum.
    RichDocument doc(Delta().insert("  123456789  \n"));
    RichTextController c(&doc);
    AiTitleGenerator gen(&c, client.get());
    vorlen::test::runTask(gen.generateTitle());
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("当前字数不足10字，无法生成标题")));
    EXPECT_EQ(requests(), 0);
    // Index 2 lies just behind the leading blanks, so the trimmed text becomes "0123456789",
    // exactly 10 characters, which is enough. The body sent holds the trimmed text.
    c.replaceText(2, 0, QStringLiteral("0"), std::nullopt);
    vorlen::test::runTask(gen.generateTitle());
    ASSERT_EQ(requests(), 1);
    const QJsonObject body = service->requestsTo("/v1/block/generate-title").front().jsonBody();
    EXPECT_EQ(body.value("content").toString(), QStringLiteral("0123456789"));
}

TEST_F(AiTitleTest, TitleBecomesAFirstHeadingWithTheCaretAfterIt) {
    RichDocument doc(Delta().insert("今天天气很好我们去公园散步吧\n"));
    RichTextController c(&doc);
    AiTitleGenerator gen(&c, client.get());
    vorlen::test::runTask(gen.generateTitle());
    // The local service titles a text by its first 8 characters.
    const QString title = QStringLiteral("今天天气很好我们");
    EXPECT_EQ(doc.plainText(), title + QStringLiteral("\n今天天气很好我们去公园散步吧\n"));
    // The heading attribute sits on the line break that closes the title, at index 8. The caret
    // goes to 9, the start of the former first line.
    EXPECT_EQ(doc.attributesAt(int(title.size())).value("header").toInt(), 1);
    EXPECT_EQ(c.selection(), TextSelection::collapsed(int(title.size()) + 1));
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("标题生成成功")));
    EXPECT_FALSE(gen.generating());
}

TEST_F(AiTitleTest, FailuresLeaveTheDocumentAndSecondClickIsIgnored) {
    RichDocument doc(Delta().insert("a long enough text here\n"));
    RichTextController c(&doc);
    AiTitleGenerator gen(&c, client.get());
    const QString before = doc.plainText();
    // The reply body carries code 400 in its envelope, which has to end in the general failure
    // toast.
    local::Behaviour refused;
    refused.rawBody = QByteArray(R"({"code":400,"message":"","data":null})");
    refused.contentType = QByteArray("application/json");
    refused.times = 1;
    service->setBehaviour("/v1/block/generate-title", refused);
    vorlen::test::runTask(gen.generateTitle());
    EXPECT_EQ(doc.plainText(), before);
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("标题生成失败")));
    EXPECT_FALSE(gen.generating());
    // The earlier toast is removed so that the next check can only be met by the second request.
    toasts.calls.clear();
    local::Behaviour noTitle;
    // Here the envelope reports success but its data has no title, which has a message of its own
    // and must also leave the text alone.
    noTitle.rawBody = QByteArray(R"({"code":200,"message":"","data":{}})");
    noTitle.contentType = QByteArray("application/json");
    noTitle.times = 1;
    service->setBehaviour("/v1/block/generate-title", noTitle);
    vorlen::test::runTask(gen.generateTitle());
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("标题生成失败：数据格式错误")));
    EXPECT_EQ(doc.plainText(), before);
    // A click on the button while a request runs does nothing.
    local::Behaviour slow;
    // The delay keeps the first request open while the second click arrives.
    slow.delayMs = 300;
    service->setBehaviour("/v1/block/generate-title", slow);
    // Two requests were already made above, so the clicks are counted from here.
    const int sent = requests();
    AiTitleButton button(&c, nullptr, {21, 21}, 8, client.get());
    button.show();
    button.click();
    ASSERT_TRUE(button.generator()->generating());
    button.click();
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return !button.generator()->generating(); }, 15000));
    EXPECT_EQ(requests(), sent + 1);
    // "a long e" is the first 8 characters of the text, so the single accepted click did insert
    // its title.
    EXPECT_TRUE(doc.plainText().startsWith(QStringLiteral("a long e\n")));
}

TEST_F(AiTitleTest, ATitlePastTheLengthCapIsRefusedWithTheCapsMessage) {
    // 18 characters and a cap of 25: the 8-character title and its line break do not fit.
    RichDocument doc(Delta().insert("今天天气很好我们去公园散步吧再走走\n"));
    RichTextController c(&doc);
    // The cap sits on the controller, so it also judges text that the generator inserts. Here 18 +
    // 8 + 1 gives 27, over 25.
    installLengthCap(
        &c, [] { return 25; }, [](const QString& message) { ToastUtil::showToast(message); });
    AiTitleGenerator gen(&c, client.get());
    const Delta before = doc.delta();
    vorlen::test::runTask(gen.generateTitle());
    // The request is still sent: the refusal comes only when the title is inserted. Comparing
    // whole deltas also shows that no heading attribute was left behind.
    EXPECT_EQ(requests(), 1);
    EXPECT_EQ(doc.delta(), before);
    EXPECT_TRUE(hasToast(toasts, QStringLiteral("您的文本内容已超过25字的上限，请选择截断上传！")));
    EXPECT_FALSE(hasToast(toasts, QStringLiteral("标题生成成功")));
}
