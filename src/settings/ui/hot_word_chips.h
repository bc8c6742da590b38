#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlen {
class VoiceThesaurusLogic;
}

namespace vorlen::controls {
class FlowLayout;
}

namespace vorlen::settings::ui {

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
    controls::FlowLayout* _flow = nullptr;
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
