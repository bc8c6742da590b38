// Note skins in the running notes page: the local service's skin list, fetched after the sync
// connection's catch-up, paints the cards of notes that name a skin, and their tables take its
// colours.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "composed_window_fixture.h"
#include "editor/ui/embed_object_handler.h"
#include "foundation/theme.h"
#include "local_service/routes/note_service_state.h"
#include "local_service/routes/skin_state.h"
#include "notes/content_controller.h"
#include "notes/ui/content_page.h"
#include "notes/ui/note_list_view.h"
#include "vl_block_list.pb.h"

using namespace vorlen;

namespace {

using NoteSkinsTest = test::ComposedWindowTest;

// Builds a note as the service would hand it out, using one time for both creation and update. No
// skin is set here, so a note that wants one gets it through mutable_skin() on the returned item.
vl_block_list::VlBlockList::VlBlockItem servedNote(const QString& uid, const QString& content, qint64 time) {
    vl_block_list::VlBlockList::VlBlockItem item;
    item.set_unique_id(uid.toStdString());
    item.set_content(content.toStdString());
    item.set_type(1);
    item.set_status(1);
    item.set_create_time(time);
    item.set_update_time(time);
    return item;
}

// Finds a card's row by note id, so the checks don't depend on the order the page lists the notes
// in. An absent id gives -1, which the colour sampler below tests before it asks for a layout.
int cardIndexOf(notes::ContentController& controller, const QString& uid) {
    const QList<ContentBean>& list = controller.contentList();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].unique_id == uid) {
            return i;
        }
    }
    return -1;
}

}  // namespace

TEST_F(NoteSkinsTest, ANoteWhoseSkinTheServiceListsIsPaintedWithItAndItsTableTakesItsColours) {
    const QColor pink(0xFF, 0xC0, 0xE0);
    // The two colours are the values checked at the end: "#FFC0E0" is the same colour as pink, and
    // "#8040A0" must come back as the table's darkened colour.
    const QJsonObject content{
        {"skin_color", QJsonArray{QJsonObject{
                           {"color", "#FFC0E0"}, {"position", 9}, {"type", 2}, {"button_color", "#8040A0"}}}},
        {"skin_image", QJsonArray{}}};
    // The id 77 is the link between the two sides: the note below names it with set_skin_id(77).
    service->state<local::SkinState>().skins = QJsonArray{
        QJsonObject{{"id", 77}, {"title", "粉"}, {"category", 1}, {"content", content}, {"cover", ""}}};
    const QJsonObject table{{"headers", QJsonArray{"A", "B"}}, {"rows", QJsonArray{QJsonArray{"1", "2"}}}};
    // The stored form of an embed: its JSON as the insert's text, its kind in the attributes.
    const QString tableInsert =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"table", table}}).toJson(QJsonDocument::Compact));
    // The table is serialised twice: tableInsert is already JSON text, and here it becomes a
    // string value inside the outer array. Nesting it as an object would not give the stored form.
    const QString tableNote = QString::fromUtf8(
        QJsonDocument(
            QJsonArray{QJsonObject{{"insert", "粉色的笔记\n"}},
                       QJsonObject{{"insert", tableInsert}, {"attributes", QJsonObject{{"type", "table"}}}},
                       QJsonObject{{"insert", "\n"}}})
            .toJson(QJsonDocument::Compact));
    auto& served = service->state<local::NoteServiceState>();
    auto skinned = servedNote("skinned", tableNote, 1720000100);
    skinned.mutable_skin()->set_skin_id(77);
    skinned.mutable_skin()->set_mode(1);
    served.pullStore.push_back(skinned);
    served.pullStore.push_back(servedNote("plain", R"([{"insert":"普通的笔记\n"}])", 1720000000));

    // The skin list and both notes are in the service's state before sign-in and start, so the
    // page's first fetches can already find them.
    signIn();
    start(/*withNotesPage=*/true);
    QMainWindow* window = shell->homeWindow();
    window->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const NotesPageParts page = notesPageParts(window->findChild<notes::ui::ContentPage*>("notesPage"));
    ASSERT_NE(page.controller, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page.controller->contentList().size() == 2; }, 15000));
    notes::ui::NoteListView* list = page.page->list();

    // A point inside a card's frame, clear of its header and text.
    const auto frameColour = [&](const QString& uid) {
        const int index = cardIndexOf(*page.controller, uid);
        const auto layout = index >= 0 ? list->cardLayout(index) : std::nullopt;
        // With no card or layout yet, the invalid colour never equals pink, so the polling below
        // simply tries again.
        if (!layout) {
            return QColor();
        }
        const QImage shot = list->viewport()->grab().toImage();
        // The frame is relative to its card, so it is moved by the card's corner into viewport
        // coordinates. A 300x200 frame at 0,0 in a card at 10,20 has its bottom right at 309,219,
        // and the sample is taken at 303,213.
        const QPoint at =
            layout->frame.translated(list->cardRect(index).topLeft()).bottomRight() - QPoint(6, 6);
        return shot.pixelColor(at);
    };
    // Polled because the notes can be listed before their skin has arrived, and each try grabs a
    // fresh picture.
    EXPECT_TRUE(test::waitUntil([&] { return frameColour("skinned") == pink; }, 15000))
        << "the skinned card is pink once the skin list arrived; got "
        << frameColour("skinned").name().toStdString();
    // Checked once the skin is known to be applied, so it shows that the colour stays on the note
    // that names it.
    EXPECT_EQ(frameColour("plain"), Theme::current().colors.notePlainBackground);

    // The skinned card's table is built with the skin's colours (its header and lines).
    const int index = cardIndexOf(*page.controller, "skinned");
    const auto layout = list->cardLayout(index);
    ASSERT_TRUE(layout && layout->skin);
    ASSERT_TRUE(layout->delta) << "text " << layout->text.width() << "x" << layout->text.height();
    // The painter's own document for this layout is inspected, because the table's colours are
    // held by the embed handler found among that document's children.
    QTextDocument* doc = list->painter().document(*layout);
    ASSERT_NE(doc, nullptr);
    auto* embeds = doc->findChild<editor::EmbedObjectHandler*>();
    ASSERT_NE(embeds, nullptr);
    const editor::EmbedSkinColors& skin = embeds->environment().skin;
    EXPECT_TRUE(skin.complete());
    EXPECT_EQ(skin.color, pink);
    ASSERT_TRUE(skin.darkened);
    // Comparing rgb() leaves alpha out, so only red, green and blue have to match.
    EXPECT_EQ(skin.darkened->rgb(), QColor(0x80, 0x40, 0xA0).rgb());
    EXPECT_GE(service->requestsTo("/v1/skin/list").size(), 1u);
}
