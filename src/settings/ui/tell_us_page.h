#pragma once

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace vorlen {
class TellUsLogic;
}

namespace vorlen::settings::ui {

/// "意见反馈": a free text and "提交"; a sent opinion closes the page.
class TellUsPage final : public QWidget {
    Q_OBJECT

public:
    /// `back` pops the page (the title bar, and a sent opinion).
    TellUsPage(TellUsLogic& logic, std::function<void()> back, QWidget* parent = nullptr);

    [[nodiscard]] QPlainTextEdit* field() const { return _field; }
    [[nodiscard]] QPushButton* submitButton() const { return _submit; }

Q_SIGNALS:
    /// A press of "提交" was answered (`sent` false: refused or failed, the text kept).
    void submitted(bool sent);

private:
    void submit();

    TellUsLogic& _logic;
    std::function<void()> _back;
    QPlainTextEdit* _field = nullptr;
    QPushButton* _submit = nullptr;
};

}  // namespace vorlen::settings::ui
