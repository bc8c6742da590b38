#pragma once

#include <QWidget>

#include <functional>

namespace vorlen::controls {

/// The quoted-by row of a note's information: the 12 px icon and "被引用" + count + "条" in
/// small green text, with a hand cursor; a tap runs `onTap`. Below 1 it shows nothing.
class ByQuoteWidget final : public QWidget {
    Q_OBJECT
public:
    /// `count` is the number of notes quoting the note; above 0 the row reports being shown.
    ByQuoteWidget(qint64 count, std::function<void()> onTap, QWidget* parent = nullptr);

    [[nodiscard]] qint64 count() const { return _count; }
    /// "被引用3条"; empty below 1.
    [[nodiscard]] QString text() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qint64 _count;
    std::function<void()> _onTap;
};

}  // namespace vorlen::controls
