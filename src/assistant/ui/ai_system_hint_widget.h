#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "models/ai_model_config.h"

class QLabel;
class QVBoxLayout;

namespace vorlen::assistant::ui {

class HintChip;
class MarkdownText;

/// The welcome panel before a dialogue's first question: the greeting, the introduction and the
/// preset questions, each asked with one click.
class AiSystemHintWidget final : public QWidget {
    Q_OBJECT

public:
    static inline const QString kDefaultTitle = QStringLiteral("👋 **您好，我是VorlenAI，您的个人助理**");
    static inline const QString kDefaultIntroduction =
        QStringLiteral("无论您需要阅读笔记还是获取灵感，我都在这里帮您！");

    explicit AiSystemHintWidget(QWidget* parent = nullptr);

    void setConfig(const AiModelConfig& config);
    void setLoading(bool loading);
    /// The preset question under the pointer (the assistant controller holds it).
    void setHovered(const std::optional<QString>& text);

    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QString introductionText() const;
    [[nodiscard]] QList<HintChip*> chips() const;
    [[nodiscard]] bool isShowingPlaceholder() const;

Q_SIGNALS:
    /// A preset question was clicked.
    void selected(const QString& text);
    /// The pointer entered a chip (its text) or left it (none).
    void hoverChanged(const std::optional<QString>& text);

private:
    void rebuildChips();

    AiModelConfig _config;
    bool _loading = false;
    std::optional<QString> _hovered;
    MarkdownText* _title = nullptr;
    MarkdownText* _introduction = nullptr;
    QWidget* _placeholder = nullptr;
    QVBoxLayout* _chips = nullptr;
};

/// One preset question: its text and an arrow in a thin rounded border.
class HintChip final : public QWidget {
    Q_OBJECT

public:
    HintChip(const QString& text, QWidget* parent = nullptr);
    [[nodiscard]] const QString& text() const { return _text; }
    void setHovered(bool hovered);
    [[nodiscard]] bool isHovered() const { return _hovered; }

Q_SIGNALS:
    void clicked();
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString _text;
    bool _hovered = false;
    QLabel* _label = nullptr;
};

}  // namespace vorlen::assistant::ui
