#pragma once

#include <QPushButton>
#include <QString>

#include <optional>

namespace vorlen::detail::ui {

/// One tab of the detail's tab bars: an optional 16 px icon in the label's colour, the label
/// (green, 15 px bold when selected, grey otherwise), and a count in a light grey rounded box.
/// The selected tab is underlined in green, 2 px, as wide as its label; no press highlight.
class DetailTabButton final : public QPushButton {
    Q_OBJECT
public:
    explicit DetailTabButton(const QString& label, QWidget* parent = nullptr);

    /// The icon's asset name; empty: no icon.
    void setIconAsset(const QString& asset);
    /// The count shown in the badge box; none or 0: no badge.
    void setBadge(std::optional<qint64> count);
    [[nodiscard]] std::optional<qint64> badge() const { return _badge; }
    /// Where the label and the badge box are drawn, in the button's coordinates.
    [[nodiscard]] QRect labelRect() const;
    [[nodiscard]] QRect badgeRect() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kIcon = 16;
    static constexpr int kHeight = 40;
    static constexpr int kSide = 10;
    static constexpr int kGap = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QFont labelFont(bool selected) const;
    [[nodiscard]] QString badgeText() const;

    QString _icon;
    std::optional<qint64> _badge;
};

}  // namespace vorlen::detail::ui
