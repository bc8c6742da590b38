#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "notes/composer/emoji_table.h"

namespace vorlen::notes {

/// The emoji panel: a grid of 10 columns of the given emojis, scrolled vertically; a tap hands
/// the emoji's character to the opener.
class ChatBarStickerWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 10;
    static constexpr int kRowGap = 10;
    static constexpr int kColumnGap = 8;
    static constexpr QSize kPanelSize{400, 300};

    ChatBarStickerWidget(QList<EmojiModel> emojis, std::function<void(const QString&)> onTap,
                         QWidget* parent = nullptr);

    [[nodiscard]] int rowCount() const { return (int(_emojis.size()) + kColumns - 1) / kColumns; }
    /// The cell of an emoji in widget coordinates (before scrolling).
    [[nodiscard]] QRect cellRect(int index) const;
    [[nodiscard]] int hoveredIndex() const { return _hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    [[nodiscard]] int cellSize() const;
    [[nodiscard]] int indexAt(QPoint pos) const;

    QList<EmojiModel> _emojis;
    std::function<void(const QString&)> _onTap;
    int _hovered = -1;
    int _scroll = 0;
};

}  // namespace vorlen::notes
