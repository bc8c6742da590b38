#pragma once

#include <QWidget>

namespace vorlen::controls {
class CardExpandController;
}

namespace vorlen::notes::ui {

/// The list's floating "收起": shown over the list while its card expand controller offers it; a
/// click collapses the note or record list it stands for.
class FloatingCollapseButton final : public QWidget {
    Q_OBJECT

public:
    FloatingCollapseButton(controls::CardExpandController& controller, QWidget* parent);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    controls::CardExpandController& _controller;
};

}  // namespace vorlen::notes::ui
