#pragma once

#include <QAbstractButton>
#include <QPointer>

namespace vorlen {
class DioManager;
}

namespace vorlen::editor {

class AiTitleGenerator;
class RichTextController;

/// The AI title button of an editor bar: the tinted icon, a progress ring while a title is made.
class AiTitleButton final : public QAbstractButton {
    Q_OBJECT
public:
    AiTitleButton(RichTextController* controller, QWidget* editor, QSize iconSize = {21, 21},
                  int rightMargin = 8, DioManager* client = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] AiTitleGenerator* generator() const { return _generator; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onClicked();

    AiTitleGenerator* _generator = nullptr;
    QPointer<QWidget> _editor;
    QSize _iconSize;
    int _rightMargin;
    int _spin = 0;
};

}  // namespace vorlen::editor
