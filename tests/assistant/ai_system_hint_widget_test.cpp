// The welcome panel on screen: texts, the placeholder of a note scene, hover and click.
#include <gtest/gtest.h>

#include <QTest>

#include "assistant/ui/ai_system_hint_widget.h"

using namespace vorlen;
using namespace vorlen::assistant::ui;

namespace {

// Each literal is read as UTF-8 and becomes the question of one hint. Nothing else of the config
// is set, so the panel's texts come from the defaults.
AiModelConfig configWith(std::initializer_list<const char*> questions) {
    AiModelConfig c;
    QList<AiHintConfig> hints;
    for (const char* q : questions) {
        hints.append(AiHintConfig{QString::fromUtf8(q)});
    }
    c.aiHintList = hints;
    return c;
}

}  // namespace

TEST(AiSystemHintWidget, DefaultTextsThenTheConfigsSanitizedTexts) {
    AiSystemHintWidget panel;
    EXPECT_EQ(panel.titleText(), AiSystemHintWidget::kDefaultTitle);
    EXPECT_EQ(panel.introductionText(), AiSystemHintWidget::kDefaultIntroduction);
    AiModelConfig c;
    // The appended unit is a high surrogate without its partner, which is not valid UTF-16. The
    // title expected below is the same text without it.
    c.title = QStringLiteral("你好") + QChar(0xD83D);
    c.characterSetting = QStringLiteral("人设");
    panel.setConfig(c);
    EXPECT_EQ(panel.titleText(), QStringLiteral("你好"));
    EXPECT_EQ(panel.introductionText(), QStringLiteral("人设"));
    // The characterSetting is still filled in here, so this shows that an introduce which has been
    // set, even to a null string, wins over it.
    c.introduce = QString();
    panel.setConfig(c);
    EXPECT_EQ(panel.introductionText(), QString());  // an empty introduction shows empty
}

TEST(AiSystemHintWidget, AHoveredChipTurnsGreenAndAClickAsksItsQuestion) {
    AiSystemHintWidget panel;
    panel.setConfig(configWith({"总结最近的笔记", "我在关注什么"}));
    panel.resize(360, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QList<HintChip*> chips = panel.chips();
    ASSERT_EQ(chips.size(), 2);
    std::optional<QString> hovered;
    QStringList asked;
    // The handler plays the owner's part: it records the reported question and hands it back
    // through setHovered, whose effect the chips' isHovered checks read.
    QObject::connect(&panel, &AiSystemHintWidget::hoverChanged, [&](const auto& t) {
        hovered = t;
        panel.setHovered(t);
    });
    QObject::connect(&panel, &AiSystemHintWidget::selected, [&](const QString& t) { asked << t; });
    // The events are built by hand and delivered synchronously by sendEvent, so the checks need
    // neither a real pointer nor a wait.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(chips[1], &enter);
    EXPECT_EQ(hovered, QStringLiteral("我在关注什么"));
    EXPECT_TRUE(chips[1]->isHovered());
    EXPECT_FALSE(chips[0]->isHovered());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chips[1], &leave);
    EXPECT_FALSE(hovered.has_value());
    QTest::mouseClick(chips[0], Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{QStringLiteral("总结最近的笔记")});
}

TEST(AiSystemHintWidget, ANoteSceneShowsThePlaceholderUntilItsQuestionsArrive) {
    AiSystemHintWidget panel;
    // Loading is switched on before the config arrives, so the question is held back behind the
    // placeholder. Switching it off shows that question without a second setConfig.
    panel.setLoading(true);
    panel.setConfig(configWith({"旧的"}));
    EXPECT_TRUE(panel.isShowingPlaceholder());
    EXPECT_TRUE(panel.chips().isEmpty());
    panel.setLoading(false);
    ASSERT_EQ(panel.chips().size(), 1);
    EXPECT_EQ(panel.chips().first()->text(), QStringLiteral("旧的"));
}
