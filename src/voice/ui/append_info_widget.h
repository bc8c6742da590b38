#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QListWidget;
class QPushButton;

namespace vorlen {
class AppendInfoWidgetHelper;
}  // namespace vorlen

namespace vorlen::voice::ui {

/// The key-point input: Enter (the main key, without Shift, outside an input-method composition,
/// not a repeat) submits; every other key goes to the text.
class KeyPointInput final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KeyPointInput(QWidget* parent = nullptr);
    [[nodiscard]] bool composing() const { return _composing; }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool _composing = false;
};

/// The "记录重点" panel: the key points with their times, the input and "添加".
class AppendInfoWidget final : public QWidget {
    Q_OBJECT
public:
    AppendInfoWidget(AppendInfoWidgetHelper& helper, QWidget* parent = nullptr);

    [[nodiscard]] KeyPointInput* input() const { return _input; }
    [[nodiscard]] QListWidget* list() const { return _list; }

private:
    void submit();
    void rebuild();

    QPointer<AppendInfoWidgetHelper> _helper;
    QListWidget* _list = nullptr;
    KeyPointInput* _input = nullptr;
    QPushButton* _add = nullptr;
};

}  // namespace vorlen::voice::ui
