#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "controls/emoji_model.h"
#include "foundation/remote_log/point_action_type.h"

namespace vorlen::controls {

/// The emoji panel next to an emoji button (shown through `EmojiHelper::showEmojiToast`):
/// 400 x 300, white, rounded 4 with 10 of padding around a painted grid of 10 columns that
/// scrolls vertically. A pick reports the emoji, closes the panel and records the usage point.
class EmojiStackWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 10;
    static constexpr int kColumns = 10;
    static constexpr int kRowGap = 10;
    static constexpr int kColumnGap = 8;
    static constexpr QSize kPanelSize{400, 300};

    EmojiStackWidget(QList<EmojiModel> emojiList, std::function<void(const EmojiModel&)> onEmojiSelected,
                     std::function<void()> onClose, std::function<void(PointActionType)> sendPoint = {},
                     QWidget* parent = nullptr);

    /// The cell of entry `index` in panel coordinates (after scrolling).
    [[nodiscard]] QRect cellRect(int index) const;
    [[nodiscard]] int rowCount() const { return (int(_emoji.size()) + kColumns - 1) / kColumns; }
    [[nodiscard]] int hoveredIndex() const { return _hover; }
    [[nodiscard]] QSize sizeHint() const override { return kPanelSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    [[nodiscard]] int indexAt(QPoint pos) const;
    [[nodiscard]] int cellSize() const;
    [[nodiscard]] QRect gridRect() const;

    QList<EmojiModel> _emoji;
    std::function<void(const EmojiModel&)> _onSelected;
    std::function<void()> _onClose;
    std::function<void(PointActionType)> _sendPoint;
    int _hover = -1;
    int _scroll = 0;
};

}  // namespace vorlen::controls
