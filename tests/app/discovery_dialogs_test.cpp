// The framed dialogs in the composed window against the local service: each one's content stands
// on a painted card (a pixel inside the card is not the barrier's), and of two share-link requests
// only the answer to the latest sets the link.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/discovery_page_wiring.h"
#include "controls/ui/by_quote_widget.h"
#include "controls/ui/check_controls.h"
#include "controls/ui/counted_dialog.h"
#include "controls/ui/route_navigator.h"
#include "discovery/ui/cover_grid_view.h"
#include "discovery/ui/discovery_page.h"
#include "discovery/ui/select_note_to_add_theme.h"
#include "discovery/ui/theme_detail_page.h"
#include "discovery/ui/theme_list_page.h"
#include "discovery_fixture.h"
#include "foundation/debounce.h"
#include "foundation/theme.h"
#include "local_service/routes/parse_state.h"
#include "local_service/routes/theme_state.h"
#include "notes/composer/ui/content_bottom.h"
#include "notes/ui/note_list_view.h"
#include "notes/ui/quote_detail_dialog.h"
#include "sharing/ui/get_video_and_voice.h"
#include "sharing/ui/share_link_widget.h"
#include "sharing/ui/share_page.h"

using namespace vorlen;

namespace {

class DiscoveryDialogsTest : public DiscoveryWindowTest {
protected:
    template <class T>
    static T* visible() {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* self = qobject_cast<T*>(top); self && self->isVisible()) {
                return self;
            }
            for (T* w : top->findChildren<T*>()) {
                if (w->isVisible()) {
                    return w;
                }
            }
        }
        return nullptr;
    }
    template <class T>
    static T* shown() {
        T* found = nullptr;
        test::waitUntil([&] { return (found = visible<T>()) != nullptr; }, 15000);
        return found;
    }
    /// The colour the dialog holding `content` shows 3 pixels inside the left edge of the card
    /// around `content`, half way down: the card's face, or the barrier when none is painted.
    static QColor cardPixel(QWidget* content) {
        QWidget* card = content;
        while (card->parentWidget() && card->parentWidget() != content->window() &&
               card->objectName() != QStringLiteral("countedDialogCard") &&
               card->objectName() != QStringLiteral("showBasePageFace")) {
            card = card->parentWidget();
        }
        QWidget* dialog = content->window();
        const QPoint at = card->mapTo(dialog, QPoint(3, card->height() / 2));
        const QImage image = dialog->grab(QRect(at, QSize(1, 1))).toImage();
        return image.pixelColor(0, 0);
    }
    static void expectCard(QWidget* content, const char* name) {
        ASSERT_NE(content, nullptr) << name;
        const QColor pixel = cardPixel(content);
        const QColor scrim = Theme::current().colors.dialogScrim;
        EXPECT_NE(pixel.rgba(), scrim.rgba()) << name << ": the content stands on the barrier";
        EXPECT_EQ(pixel.alpha(), 255) << name << ": the card is opaque";
    }
    /// Clicks the card's "分享" and gives the share page once it shows.
    sharing::SharePage* openShare() {
        QTest::mouseClick(parts().page->list()->viewport(), Qt::LeftButton, {},
                          headerAction(notes::cards::HeaderActionId::share, 0));
        return shown<sharing::SharePage>();
    }
    static void clickFree(QAbstractButton* button, const QString& key) {
        EXPECT_TRUE(test::waitUntil([&] { return !Debouncer::instance().isTaken(key); }, 15000));
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

}  // namespace

// The share page, the share link, the link collection and the theme page's note picker: each
// dialog's content stands on its card.
TEST_F(DiscoveryDialogsTest, EveryFramedDialogPaintsItsCard) {
    // A voice note: its share page's link button opens the link dialog.
    PulledItem voice = servedNote("n1", "录音", 1720000000);
    voice.set_type(3);
    served().pullStore.push_back(voice);
    service->state<local::ThemeServiceState>().put(
        QJsonObject{{"unique_id", "th1"}, {"name", "读书"}, {"blocks", QJsonArray{}}, {"status", 1}},
        QDateTime::currentDateTime());
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));

    sharing::SharePage* share = openShare();
    expectCard(share, "share page");
    ASSERT_NE(share, nullptr);
    clickFree(share->linkButton(), "shareLinkClick");
    auto* link = shown<sharing::ShareLinkWidget>();
    expectCard(link, "share link");
    ASSERT_NE(link, nullptr);
    link->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::ShareLinkWidget>() == nullptr; }, 15000));
    share->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::SharePage>() == nullptr; }, 15000));

    auto* bar = parts().page->findChild<notes::ContentBottom*>("composer");
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->findChild<QToolButton*>("linkButton"), Qt::LeftButton);
    auto* collect = shown<sharing::GetVideoAndVoice>();
    expectCard(collect, "link collection");
    ASSERT_NE(collect, nullptr);
    collect->window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return visible<sharing::GetVideoAndVoice>() == nullptr; }, 15000));

    discovery::ui::DiscoveryPage* page = openFeature(discovery::DiscoveryFeature::themeRecord);
    ASSERT_NE(page, nullptr);
    auto* themes = qobject_cast<discovery::ui::ThemeListPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(themes, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return themes->grid()->cards().size() == 1; }, 15000));
    QTest::mouseClick(themes->grid()->viewport(), Qt::LeftButton, {}, themes->grid()->coverRect(0).center());
    auto* theme = qobject_cast<discovery::ui::ThemeDetailPage*>(page->themeNavigator()->topPage());
    ASSERT_NE(theme, nullptr);
    QTest::mouseClick(theme->importButton(), Qt::LeftButton);
    expectCard(shown<discovery::ui::SelectNoteToAddTheme>(), "note picker");
}

// The quotes dialog: "被引用1条" in the more menu of a quoted note opens it on the quoting note;
// its list stands on its card.
TEST_F(DiscoveryDialogsTest, TheQuotesDialogPaintsItsCard) {
    PulledItem quoting = servedNote("b", "", 1720000200);
    const QJsonObject mention{
        {"styled-embedQuote-mention", QJsonObject{{"unique_id", "a"}, {"title", QStringLiteral("标题a")}}}};
    const QJsonArray content{
        QJsonObject{{"insert", "b见"}},
        QJsonObject{{"insert", QString::fromUtf8(QJsonDocument(mention).toJson(QJsonDocument::Compact))},
                    {"attributes", QJsonObject{{"type", "quote"}}}},
        QJsonObject{{"insert", "\n"}}};
    quoting.set_content(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
    auto* quote = quoting.add_block_quotes();
    quote->set_unique_id("b");
    quote->set_quote_unique_id("a");
    served().pullStore.push_back(quoting);
    served().pullStore.push_back(servedNote("a", "被引用的笔记", 1720000100));
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 2; }, 15000));

    notes::ui::NoteListView* list = parts().page->list();
    const int row = int(listed().indexOf("a"));
    list->scrollToNote(row);
    list->viewport()->repaint();
    const auto layout = list->cardLayout(row);
    ASSERT_TRUE(layout.has_value());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      layout->more.translated(list->cardRect(row).topLeft()).center());
    auto* byQuote = shown<controls::ByQuoteWidget>();
    ASSERT_NE(byQuote, nullptr);
    QTest::mouseClick(byQuote, Qt::LeftButton);
    notes::ui::QuoteDetailDialog* quotes = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            quotes = visible<notes::ui::QuoteDetailDialog>();
            return quotes && quotes->list()->isVisible();
        },
        15000));
    expectCard(quotes->list(), "quotes");
    quotes->window()->close();
}

// Two quick switch changes: the first request is answered after the second. The link shown and
// copied is the second's.
TEST_F(DiscoveryDialogsTest, OnlyTheLatestShareLinkAnswerSetsTheLink) {
    PulledItem voice = servedNote("v1", "录音", 1720000000);
    voice.set_type(3);
    served().pullStore.push_back(voice);
    signIn();
    startWithDiscovery();
    ASSERT_TRUE(test::waitUntil([&] { return listed().size() == 1; }, 15000));
    sharing::SharePage* share = openShare();
    ASSERT_NE(share, nullptr);
    clickFree(share->linkButton(), "shareLinkClick");
    auto* dialog = shown<sharing::ShareLinkWidget>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !dialog->linkLabel()->text().isEmpty(); }, 15000));
    auto& parse = service->state<local::ParseState>();
    ASSERT_EQ(parse.shareLinks, 1);

    // The first change's answer is held back; the second's comes at once.
    service->setBehaviour("/v1/block/generate-share-link-v2", local::Behaviour{.delayMs = 800, .times = 1});
    QTest::mouseClick(dialog->audioSwitch(), Qt::LeftButton);
    QTest::mouseClick(dialog->audioSwitch(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return parse.shareLinks == 3; }, 15000));
    ASSERT_EQ(parse.shareLinkBodies.size(), 3);
    EXPECT_EQ(parse.shareLinkBodies.at(2).value("is_share_show_audio").toInt(), 0)
        << "the second change turned the audio off again";
    // The links are numbered as the service takes the requests: the held one is "-2".
    const QString held = parse.shareUrlBase + QStringLiteral("v1-2");
    const QString latest = parse.shareUrlBase + QStringLiteral("v1-3");
    // Pressing 复制 while no link is shown asks for a new one, so the test waits on the shown link
    // and presses 复制 only once it is there.
    const auto shown = [] {
        const sharing::ShareLinkController* open = sharing::openShareLinkController();
        return open ? open->fullShareUrl().value_or(QString()) : QString();
    };
    ASSERT_TRUE(test::waitUntil([&] { return shown().endsWith(latest); }, 15000)) << shown().toStdString();
    // The held answer comes back after the latest one; once the dialog has it, the latest link
    // still stands.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const sharing::ShareLinkController* open = sharing::openShareLinkController();
            return open && open->linkRequestsUnderWay() == 0;
        },
        15000));
    EXPECT_TRUE(shown().endsWith(latest)) << shown().toStdString();
    EXPECT_FALSE(shown().endsWith(held)) << "the older switches' link replaced the latest";
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(latest))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(parse.shareLinks, 3) << "a shown link is copied without asking again";
}
