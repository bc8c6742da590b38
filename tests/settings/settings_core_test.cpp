// The settings pages' rules that need no window: the exclusive keys, the text-size steps, the
// update log's text, the step slider under the mouse and the hot-word input's checks.
#include <QJsonArray>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/key_value_store.h"
#include "platform/secret_protector.h"
#include "settings/feat_logic.h"
#include "settings/ui/custom_slider.h"
#include "settings/update_log_list.h"
#include "settings/voice_thesaurus_logic.h"

namespace vorlen {
namespace {

using KeyType = FeatLogic::KeyType;

// The observables begin as a valid pair, Enter to send and Enter with Shift for a new line.
// FeatLogic works on them and on a new store file, so a key found there was written by the test
// itself.
class FeatLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<KeyValueStore>(dir.filePath("kv.json"), nullptr);
        ASSERT_TRUE(store->open());
    }
    QTemporaryDir dir;
    std::unique_ptr<KeyValueStore> store;
    ObservableValue<KeyType> send{KeyType::Enter};
    ObservableValue<KeyType> line{KeyType::EnterAndShift};
    ObservableValue<double> scale{1.0};
};

// The cases form a chain, each starting from the state the one before left, so their order
// matters. Choosing a key that the other row holds gives the other row the remaining key: from
// Enter / EnterAndShift, sending with EnterAndShift turns the line key into Enter. Both values are
// stored though one row was clicked.
TEST_F(FeatLogicTest, EveryClickKeepsTheTwoKeysApartAndStoresBoth) {
    struct Case {
        bool sendRow;
        KeyType clicked;
        KeyType send;
        KeyType line;
    };
    const Case cases[] = {
        {true, KeyType::EnterAndShift, KeyType::EnterAndShift, KeyType::Enter},
        {true, KeyType::Enter, KeyType::Enter, KeyType::EnterAndShift},
        {false, KeyType::Enter, KeyType::EnterAndShift, KeyType::Enter},
        {false, KeyType::EnterAndShift, KeyType::Enter, KeyType::EnterAndShift},
    };
    FeatLogic logic(*store, send, line, scale);
    for (const Case& c : cases) {
        c.sendRow ? logic.chooseSendKey(c.clicked) : logic.chooseLineKey(c.clicked);
        EXPECT_EQ(send.value(), c.send);
        EXPECT_EQ(line.value(), c.line);
        EXPECT_EQ(store->getString("keyBoardSendDataType"),
                  c.send == KeyType::Enter ? "enter" : "enterAndShift");
        EXPECT_EQ(store->getString("keyBoardLineType"), c.line == KeyType::Enter ? "enter" : "enterAndShift");
    }
}

// Both clicks match the starting values. Since the store is new, an absent key shows that nothing
// was written, not even the same value again.
TEST_F(FeatLogicTest, ClickingTheCheckedOptionWritesNothing) {
    FeatLogic logic(*store, send, line, scale);
    logic.chooseSendKey(KeyType::Enter);
    logic.chooseLineKey(KeyType::EnterAndShift);
    EXPECT_FALSE(store->contains("keyBoardSendDataType"));
    EXPECT_FALSE(store->contains("keyBoardLineType"));
}

// The labels are whole pixels: 0.84 reads as 12px, 1.0 as 14px and 1.84 as 26px, in line with 14
// times the step, rounded (11.76, 14, 25.76). What gets stored is the factor, not the pixels.
TEST_F(FeatLogicTest, StepsReadAsPixelsAndAStepIsStored) {
    QStringList labels;
    for (double step : FeatLogic::textScaleSteps()) {
        labels << FeatLogic::stepLabel(step);
    }
    EXPECT_EQ(labels, QStringList({"12px", "14px", "16px", "18px", "20px", "22px", "24px", "26px"}));
    FeatLogic logic(*store, send, line, scale);
    logic.setTextScale(0.84);
    EXPECT_DOUBLE_EQ(scale.value(), 0.84);
    EXPECT_DOUBLE_EQ(store->get("textScale").toDouble(), 0.84);
}

// Sentences are trimmed, empty ones are dropped and each one kept ends with a line break, also
// when the text had no full stop. The last case splits into two sentences and two empty pieces,
// which gives two lines.
TEST(UpdateLogListTest, ChangesSplitIntoSentencesWithoutTheirFullStops) {
    const std::pair<QString, QString> cases[] = {
        {"修复了问题。新增功能。", "修复了问题\n新增功能\n"},
        {"一句话没有句号", "一句话没有句号\n"},
        {"", ""},
        {" 前后有空格 。。 第二句 。", "前后有空格\n第二句\n"},
    };
    for (const auto& [text, body] : cases) {
        EXPECT_EQ(UpdateLogList::body(text), body) << text.toStdString();
    }
    EXPECT_EQ(UpdateLogList::title({QStringLiteral("2.1.0"), std::nullopt}), "Vorlen 2.1.0 ");
}

TEST(UpdateLogListTest, AnEntryOfAnotherShapeEndsTheListKeepingTheOnesBefore) {
    // The entries are shared by the whole process, so the test clears them before and after.
    UpdateLogList::entries().clear();
    EXPECT_TRUE(UpdateLogList::needsLoad(false));
    const QJsonArray data{QJsonObject{{"version", "2.0.0"}, {"change_blog", "a。"}},
                          QJsonObject{{"version", 3}, {"change_blog", "b。"}},
                          QJsonObject{{"version", "4.0.0"}}};
    // The version 3 is a number instead of a string, which ends the reading there. The third entry
    // is not reached and the first one stays.
    EXPECT_FALSE(UpdateLogList::read(data));
    ASSERT_EQ(UpdateLogList::entries().size(), 1);
    EXPECT_EQ(UpdateLogList::entries().first().version.value_or(""), "2.0.0");
    // A list cut short still counts as loaded; passing true asks for a load regardless.
    EXPECT_FALSE(UpdateLogList::needsLoad(false));
    EXPECT_TRUE(UpdateLogList::needsLoad(true));
    UpdateLogList::entries().clear();
}

class CustomSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        slider = std::make_unique<settings::ui::CustomSlider>(
            1.0, FeatLogic::textScaleSteps(), &FeatLogic::stepLabel, [this](double v) { chosen << v; });
        // The width matters: the test below expects the last step at 280, which is 20 short of it.
        slider->resize(300, 20);
        slider->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(slider.get()));
    }
    void clickStep(int i) {
        QTest::mouseClick(slider.get(), Qt::LeftButton, {}, slider->cellRect(i).center());
    }
    std::unique_ptr<settings::ui::CustomSlider> slider;
    QList<double> chosen;
};

// The slider starts at 1.0, which is step 1, so a click there is no change. At step 7 the points 0
// to 6 are lit, but not the current one.
TEST_F(CustomSliderTest, TheCurrentStepCallsNothingAndTheLastOneLightsEveryOtherPoint) {
    clickStep(1);
    EXPECT_TRUE(chosen.isEmpty());
    clickStep(7);
    EXPECT_EQ(chosen, QList<double>({1.84}));
    EXPECT_EQ(slider->currentIndex(), 7);
    EXPECT_DOUBLE_EQ(slider->position(7), 280);
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(slider->isActiveStep(i)) << i;
    }
    EXPECT_FALSE(slider->isActiveStep(7));
    // The track moves to its new length by animation, hence the wait and the half-pixel tolerance.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qAbs(slider->activeTrackLength() - 280) < 0.5; }, 15000));
}

TEST_F(CustomSliderTest, WithTheFirstStepTheTrackIsEmptyAndNoPointIsLit) {
    clickStep(0);
    EXPECT_EQ(chosen, QList<double>({0.84}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(slider->isActiveStep(i)) << i;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->activeTrackLength() < 0.5; }, 15000));
}

// Words are split at the plain space alone and empty pieces are dropped. A result has either words
// or a refusal: one bad word refuses the whole input, even when the others are fine.
TEST(VoiceThesaurusCheck, AnInputIsTakenWholeOrRefusedWithItsFirstFault) {
    QStringList listed298;
    for (int i = 0; i < 298; ++i) {
        listed298 << QStringLiteral("w%1").arg(i);
    }
    struct Case {
        const char* name;
        QString input;
        QStringList list;
        QStringList taken;
        QString refusal;
    };
    // The limits are tested on both sides. 298 listed words and 2 new ones make exactly 300 and
    // pass, a third makes 301. Ten characters pass, eleven do not, and the tab counts as one: 5 +
    // 1 + 5 = 11.
    const Case cases[] = {
        {"spaces around and between", QStringLiteral("   alpha    beta  "), {}, {"alpha", "beta"}, {}},
        {"only spaces", QStringLiteral("    "), {}, {}, QStringLiteral("请输入有效内容！")},
        {"ten characters", QStringLiteral("abcdefghij"), {}, {"abcdefghij"}, {}},
        {"eleven characters beside a short one",
         QStringLiteral("abcdefghijk abc"),
         {},
         {},
         QStringLiteral("单个热词长度不可超过10个字符")},
        {"a listed word after a new one",
         QStringLiteral("new old"),
         {"old"},
         {},
         QStringLiteral("词库已添加过该词汇")},
        {"listed words match case-sensitively", QStringLiteral("Old"), {"old"}, {"Old"}, {}},
        {"a word twice", QStringLiteral("dup x dup"), {}, {}, QStringLiteral("当前输入内容有相同词汇")},
        {"298 and two", QStringLiteral("a b"), listed298, {"a", "b"}, {}},
        {"298 and three", QStringLiteral("a b c"), listed298, {}, QStringLiteral("热词最多添加300个")},
        {"a tab stays in the word", QStringLiteral("a\tb c"), {}, {"a\tb", "c"}, {}},
        {"an ideographic space stays in the word",
         QStringLiteral("语音\u3000识别"),
         {},
         {"语音\u3000识别"},
         {}},
        {"a tab counts towards the length",
         QStringLiteral("abcde\tfghij"),
         {},
         {},
         QStringLiteral("单个热词长度不可超过10个字符")},
    };
    for (const Case& c : cases) {
        const VoiceThesaurusLogic::Check got = VoiceThesaurusLogic::check(c.input, c.list);
        EXPECT_EQ(got.taken, c.taken) << c.name;
        EXPECT_EQ(got.refusal, c.refusal) << c.name;
    }
}

}  // namespace
}  // namespace vorlen
