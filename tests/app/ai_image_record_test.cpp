// A picture's extracted text kept as an append record ("存为追记") in the composed window against
// the local service: the record's post carries the tags of its text, one entry each.
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/served_notes_page_fixture.h"
#include "local_service/routes/card_state.h"
#include "notes/cards/card_operations.h"
#include "notes/ui/image_ocr_preview_page.h"
#include "notes/ui/ocr_panel_view.h"

using namespace vorlen;

namespace {

// Adds picture storage and media parts to the composed window. They are created inside the test,
// because the storage needs the running service and the media parts must exist before the window
// starts.
class AiImageRecordTest : public NotesPageWiringTest {
protected:
    void TearDown() override {
        // The window uses the media extras, so it is closed first, then the media parts and the
        // storage go, and last the base fixture with its service.
        shell.reset();
        media.reset();
        storage.reset();
        NotesPageWiringTest::TearDown();
    }
    QTemporaryDir runtime;
    std::optional<ServedStorage> storage;
    std::unique_ptr<NotesPageMedia> media;
};

}  // namespace

TEST_F(AiImageRecordTest, TheRecordsPostCarriesTheTagsOfItsText) {
    storage.emplace(*service);
    served().pullStore.push_back(servedPictureNote(*service));
    // The scripted recognition answer is one server-sent event: "data: ", the Base64 of the UTF-8
    // text, and a blank line that ends it. The text holds a single hashtag, so exactly one tag is
    // expected later.
    service->state<local::CardServiceState>().ocr.chunks = {
        "data: " + QStringLiteral("扫描的文字 #票据").toUtf8().toBase64() + "\n\n"};
    media = hublessMedia(runtime);
    signIn();
    // The extras are requested while the window is being composed, so `media` is already filled at
    // this point.
    start([&](AppShell& s) { return media->extras(s); });
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    parts().operations->contentOperation(parts().controller->contentList().at(0),
                                         QStringLiteral("aiExtractTxt"), 0);
    notes::ui::ImageOcrPreviewPage* page = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The preview is a top-level window, not a child of the home window, so it is sought
            // among all top-level widgets and accepted only once visible.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* p = qobject_cast<notes::ui::ImageOcrPreviewPage*>(top); p && p->isVisible()) {
                    page = p;
                }
            }
            return page != nullptr;
        },
        15000));
    ASSERT_TRUE(test::waitUntil([&] { return page->extractButton()->isVisible(); }, 15000));
    QTest::mouseClick(page->extractButton(), Qt::LeftButton);
    // The state label disappearing is taken as the end of the extraction; only then is the result
    // kept.
    ASSERT_TRUE(test::waitUntil([&] { return !page->panel()->stateLabel()->isVisible(); }, 15000));
    auto* keep = page->panel()->findChild<QPushButton*>("ocrAppend");  // 存为追记
    ASSERT_NE(keep, nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);

    QJsonObject posted;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Other blocks may be uploaded too. The record is recognised by its parent, the
            // picture note "pic", and its body is copied out for the checks below.
            for (const auto& r : service->requestsTo("/v1/block/upload-block")) {
                const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                if (body.value("parent_id") == QStringLiteral("pic")) {
                    posted = body;
                    return true;
                }
            }
            return false;
        },
        15000));
    const QJsonArray tags = posted.value("block_tags").toArray();
    // On failure the whole posted body is printed. The test stops here, since the checks below
    // read the first tag.
    ASSERT_EQ(tags.size(), 1) << QJsonDocument(posted).toJson().toStdString();
    const QJsonObject tag = tags.first().toObject();
    EXPECT_EQ(tag.value("name").toString(), QStringLiteral("票据"));
    // The tag refers to the record's own id, not to that of the picture it belongs to.
    EXPECT_EQ(tag.value("unique_id").toString(), posted.value("unique_id").toString());
    EXPECT_EQ(tag.value("action").toInt(), 1);
    EXPECT_GT(tag.value("create_time").toInteger(), 0);
    // isArray() is false for a missing key and for null, so the field has to be sent as a list,
    // even if an empty one.
    EXPECT_TRUE(posted.value("quotes").isArray());
}
