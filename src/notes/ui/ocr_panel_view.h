#pragma once

#include <QWidget>

#include <functional>

namespace vorlen::editor {
class MyQuillEditor;
}

class QLabel;
class QPushButton;
class QStackedWidget;

namespace vorlen::notes::cards {
class OcrPanelController;
}

namespace vorlen::notes::ui {

/// The recognition panel beside the previewed image: title and close, the state row with its
/// retry, the editor the text streams into, and "存入笔记", "存为追记" and "复制".
class OcrPanelView final : public QWidget {
    Q_OBJECT

public:
    OcrPanelView(cards::OcrPanelController& controller, std::function<void()> onClose,
                 QWidget* parent = nullptr);

    [[nodiscard]] editor::MyQuillEditor* editor() const { return _editor; }
    [[nodiscard]] QLabel* stateLabel() const { return _state; }

private:
    void sync();

    cards::OcrPanelController& _controller;
    QLabel* _title = nullptr;
    QLabel* _state = nullptr;
    QPushButton* _retry = nullptr;
    QStackedWidget* _area = nullptr;
    editor::MyQuillEditor* _editor = nullptr;
};

}  // namespace vorlen::notes::ui
