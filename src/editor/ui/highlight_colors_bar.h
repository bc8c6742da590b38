#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::editor {

/// The bar of highlight swatches: no colour, then the eight palette colours. One bar per
/// application is open at a time; a press outside the swatches closes it without a choice.
class HighLightColorsBar final : public QWidget {
    Q_OBJECT
public:
    using Choice = std::function<void(std::optional<quint32> argb)>;

    /// Opens the bar centred on `anchor` (global), 4 away, above it or below it.
    static HighLightColorsBar* show(QWidget* context, std::optional<quint32> current,
                                    const QRect& anchorGlobal, Choice onChosen, bool above);
    static void hideOverlay();
    [[nodiscard]] static HighLightColorsBar* current();

    /// The swatch rectangle at `index` (0 is the no-colour swatch), in bar coordinates.
    [[nodiscard]] static QRect swatchRect(int index);
    [[nodiscard]] std::optional<quint32> marked() const { return _current; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    HighLightColorsBar(QWidget* parent, std::optional<quint32> current, Choice onChosen);

    std::optional<quint32> _current;
    Choice _onChosen;
};

}  // namespace vorlen::editor
