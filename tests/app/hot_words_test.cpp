// The hot words in the composed window against the local service: the settings row opens the
// list the service holds, typed words are checked and saved whole, a failed save keeps the list,
// and leaving the page forgets the list until the next visit.
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/ui/route_navigator.h"
#include "controls/ui/title_widget.h"
#include "local_service/routes/coherent_state.h"
#include "local_service/routes/settings_state.h"
#include "notes_page_fixture.h"
#include "settings/ui/hot_word_chips.h"
#include "settings/ui/setting_cards.h"
#include "settings/ui/setting_page.h"
#include "settings/ui/voice_thesaurus_page.h"
#include "settings/voice_thesaurus_logic.h"
#include "settings_page_fixture.h"

namespace {

using vorlen::settings::ui::SettingPage;
using vorlen::settings::ui::VoiceThesaurusPage;

// Each test seeds or breaks the service's state through words(), works the page as a user would,
// then compares what the page shows with what the service holds. The two may differ on purpose
// after a failed save, so they are read by separate helpers: shownWords() and countText() for the
// page, savedAs() for the service.
class HotWordsTest : public vorlen::test::SettingsWindowTest {
protected:
    // The state maps are keyed by the user the service finds behind the token "tok", so seeding
    // and reading back must both use this key.
    QString user() { return local::CoherentState::userOf(*service, QByteArrayLiteral("tok")); }
    local::SettingsState& words() { return service->state<local::SettingsState>(); }

    // Returns null instead of asserting, because a gtest ASSERT cannot leave a function that
    // returns a value; callers check the page before using it. Starting from the rail lets a test
    // call it again after leaving the page.
    VoiceThesaurusPage* openHotWords() {
        press(shell->mainPage()->rail()->settingsIcon());
        auto* page = shownPage<SettingPage>("settingPage");
        if (!page) {
            return nullptr;
        }
        vorlen::settings::ui::SettingListView* list = nullptr;
        vorlen::test::waitUntil(
            [&] {
                // Fetched anew on each try, as the list may not exist yet when the page is first
                // shown.
                list = page->list();
                return list && list->isVisible();
            },
            15000);
        if (!list || !list->row("语音词库")) {
            return nullptr;
        }
        press(list->row("语音词库"));
        return shownPage<VoiceThesaurusPage>("voiceThesaurusPage");
    }
    /// Types `text` into the field as a user does (Latin keys as keys, the rest committed by the
    /// input method) and presses Enter.
    static void enter(QLineEdit* field, const QString& text) {
        field->setFocus();
        // A refused input stays in the field, so the old text is selected and erased first;
        // otherwise the next input would be added to it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (const QChar c : text) {
            // A tab is kept out of the key path because a Tab key press would move the focus
            // instead of entering a character.
            if (c.unicode() < 0x80 && c != u'\t') {
                QTest::keyClicks(field, QString(c));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QCoreApplication::sendEvent(field, &commit);
            }
        }
        QTest::keyClick(field, Qt::Key_Return);
    }
    [[nodiscard]] QStringList shownWords(VoiceThesaurusPage* page) const {
        QStringList out;
        for (QLabel* l : page->chips()->findChildren<QLabel*>()) {
            // isHidden() looks at the chip's own hidden flag, so the result does not depend on
            // whether the widgets above it are on screen.
            if (!l->parentWidget()->isHidden() && !l->text().isEmpty()) {
                out << l->text();
            }
        }
        return out;
    }
    [[nodiscard]] QString countText(VoiceThesaurusPage* page) const {
        return page->findChild<QLabel*>(QStringLiteral("hotWordCount"))->text();
    }
    // Waits, since a save travels as a request, and compares the whole list, order included.
    [[nodiscard]] bool savedAs(const QStringList& list) {
        return vorlen::test::waitUntil([&] { return words().hotWords.value(user()) == list; }, 15000);
    }
};

TEST_F(HotWordsTest, TheRowOpensTheServicesListAndTypedWordsAreCheckedAndSavedWhole) {
    startWith();
    // Seeded before the page opens, because the page loads the list on its visit.
    words().hotWords.insert(user(), {"张三", "Vorlen"});
    VoiceThesaurusPage* page = openHotWords();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return shownWords(page).size() == 2; }, 15000));
    EXPECT_EQ(shownWords(page), QStringList({"张三", "Vorlen"})) << "in the order the service wrote them";
    EXPECT_EQ(countText(page), "我的词库（2）");
    QLineEdit* field = page->addField()->field();

    struct Refused {
        QString input;
        QString toast;
    };
    // "abcdefghijk" has 11 characters, one over the limit. "新词 张三" mixes a new word with a listed
    // one and is refused as a whole: the count of 2 below shows that the new word was not added
    // either. Three spaces hold no word at all.
    const Refused refused[] = {
        {"abcdefghijk abc", "单个热词长度不可超过10个字符"},
        {"新词 张三", "词库已添加过该词汇"},
        {"dup dup", "当前输入内容有相同词汇"},
        {"   ", "请输入有效内容！"},
    };
    for (const Refused& r : refused) {
        // Emptied so that the toast waited for belongs to this input.
        toasts->calls.clear();
        enter(field, r.input);
        EXPECT_TRUE(waitToast(r.toast)) << r.input.toStdString();
        EXPECT_EQ(field->text(), r.input) << "a refused input stays in the field";
    }
    EXPECT_TRUE(words().hotWordSaves.isEmpty()) << "a refused input sends nothing";
    EXPECT_EQ(shownWords(page).size(), 2);

    // Leading, doubled and trailing spaces make no empty words: this input is just "alpha" and
    // "beta".
    enter(field, "  alpha    beta ");
    ASSERT_TRUE(savedAs({"张三", "Vorlen", "alpha", "beta"}));
    EXPECT_EQ(shownWords(page), QStringList({"张三", "Vorlen", "alpha", "beta"}));
    EXPECT_EQ(countText(page), "我的词库（4）");
    EXPECT_TRUE(field->text().isEmpty());

    // A tab stays inside a word; the button adds as Enter does.
    field->setText(QStringLiteral("a\tb"));
    // The text was set directly, so the button is the one thing that submits it.
    press(page->addField()->addButton());
    ASSERT_TRUE(savedAs({"张三", "Vorlen", "alpha", "beta", "a\tb"}));

    QPushButton* close = page->chips()->closeOf("alpha");
    ASSERT_NE(close, nullptr);
    press(close);
    ASSERT_TRUE(savedAs({"张三", "Vorlen", "beta", "a\tb"}));
    // A removal is sent as the whole remaining list, not as the word taken out.
    EXPECT_EQ(words().hotWordSaves.last(),
              QJsonObject({{"hot_word", QJsonArray({"张三", "Vorlen", "beta", "a\tb"})}}));
}

TEST_F(HotWordsTest, ThreeHundredIsTheLimitAndAFailedSaveKeepsTheListAndToastsTheMessage) {
    startWith();
    QStringList listed;
    // 298 words leave room for two: "x y z" would make 301 and is refused, "x y" makes exactly 300
    // and passes the check.
    for (int i = 0; i < 298; ++i) {
        listed << QStringLiteral("w%1").arg(i);
    }
    words().hotWords.insert(user(), listed);
    VoiceThesaurusPage* page = openHotWords();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return countText(page) == "我的词库（298）"; }, 15000));
    QLineEdit* field = page->addField()->field();

    enter(field, "x y z");
    EXPECT_TRUE(waitToast("热词最多添加300个"));
    EXPECT_EQ(countText(page), "我的词库（298）");

    // From here on saves are refused, yet hotWordSaves still records what was sent.
    words().hotWordSaveCode = 500;
    words().hotWordSaveMessage = "服务繁忙";
    enter(field, "x y");
    EXPECT_TRUE(waitToast("添加失败: 服务繁忙"));
    EXPECT_EQ(countText(page), "我的词库（300）") << "the list keeps the change";
    EXPECT_EQ(words().hotWordSaves.last().value("hot_word").toArray().size(), 300);

    toasts->calls.clear();
    QPushButton* close = page->chips()->closeOf("w0");
    ASSERT_NE(close, nullptr);
    press(close);
    EXPECT_TRUE(waitToast("删除失败: 服务繁忙"));
    // The page goes from 300 to 299 although the service never took the 300; each change builds on
    // the page's own list.
    EXPECT_EQ(countText(page), "我的词库（299）");
    EXPECT_FALSE(words().hotWordSaves.last().value("hot_word").toArray().contains("w0"))
        << "the removal is sent even though the save then fails";
    EXPECT_EQ(words().hotWords.value(user()).size(), 298) << "the service kept its list";
}

TEST_F(HotWordsTest, LeavingThePageForgetsTheListAndTheNextVisitLoadsItAgain) {
    startWith();
    words().hotWords.insert(user(), {"一"});
    VoiceThesaurusPage* page = openHotWords();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(vorlen::test::waitUntil([&] { return countText(page) == "我的词库（1）"; }, 15000));
    // The logic is registered in the session while the page is open, which lets the test use its
    // absence as the sign that the page is really gone.
    auto* logic = shell->session().controllers().find<vorlen::VoiceThesaurusLogic>();
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(logic->openInSettings());

    // Taken after the first list is on the page, so the first load is already in the count.
    const size_t loadsBefore = service->requestsTo("/v1/hotword/user").size();
    press(page->findChild<vorlen::controls::TitleWidget*>()->backButton());
    ASSERT_TRUE(vorlen::test::waitUntil(
        [&] { return shell->session().controllers().find<vorlen::VoiceThesaurusLogic>() == nullptr; },
        15000));

    // Replaces the service's list while no page is open, so a count of 2 can come only from a new
    // load.
    words().hotWords.insert(user(), {"一", "二"});
    page = openHotWords();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(vorlen::test::waitUntil([&] { return countText(page) == "我的词库（2）"; }, 15000));
    EXPECT_EQ(service->requestsTo("/v1/hotword/user").size(), loadsBefore + 1);

    // A failed load keeps what the list had.
    local::Behaviour refused;
    // Set before the next visit. That visit starts with an empty list, so the failed load leaves 0
    // and not the 2 words shown earlier.
    refused.envelopeCode = 500;
    service->setBehaviour("/v1/hotword/user", refused);
    press(page->findChild<vorlen::controls::TitleWidget*>()->backButton());
    page = openHotWords();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitToast("加载失败"));
    EXPECT_EQ(countText(page), "我的词库（0）");
}

}  // namespace
