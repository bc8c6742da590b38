#pragma once

#include <QLayout>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlen {
class VoiceThesaurusLogic;
}

namespace vorlen::settings::ui {

/// Lays its items out left to right, wrapping onto the next line when the width runs out.
class ChipFlowLayout final : public QLayout {
public:
    explicit ChipFlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~ChipFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    [[nodiscard]] int count() const override { return int(_items.size()); }
    [[nodiscard]] QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        return arrange(QRect(0, 0, width, 0), false);
    }
    [[nodiscard]] QSize sizeHint() const override { return minimumSize(); }
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _gap = 8;
};

/// The hot words as chips with a close icon each, following the list at once.
class HotWordChips final : public QWidget {
    Q_OBJECT

public:
    explicit HotWordChips(VoiceThesaurusLogic& logic, QWidget* parent = nullptr);

    /// The close icon of `word`'s chip, nullptr when no chip shows it.
    [[nodiscard]] QPushButton* closeOf(const QString& word) const;

private:
    void rebuild();

    VoiceThesaurusLogic& _logic;
    ChipFlowLayout* _flow = nullptr;
};

/// The add field and its "添加" button: Enter or the button adds the field's words.
class HotWordAddField final : public QWidget {
    Q_OBJECT

public:
    HotWordAddField(VoiceThesaurusLogic& logic, bool compact, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QPushButton* addButton() const { return _add; }

private:
    void refreshButton();

    VoiceThesaurusLogic& _logic;
    QLineEdit* _field = nullptr;
    QPushButton* _add = nullptr;
};

/// "我的词库（n）", following the count.
[[nodiscard]] QLabel* hotWordCountLabel(VoiceThesaurusLogic& logic, QWidget* parent);

}  // namespace vorlen::settings::ui
