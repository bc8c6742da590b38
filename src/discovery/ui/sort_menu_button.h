#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "discovery/sort_options.h"

namespace vorlen::discovery::ui {

/// The sort button of the shelf and the theme list with its menu: an overlay over the window
/// (a dimmed backdrop whose tap closes it) with one row per choice, the current one marked.
/// Offline the button is a 10 px blank; while locked (delete mode) it is grey and opens nothing.
class SortMenuButton final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMenuWidth = 170;

    SortMenuButton(QList<SortChoice> choices, std::function<int()> current, std::function<void(int)> onChosen,
                   QWidget* parent = nullptr);
    /// The menu lives on the window: it goes with its button.
    ~SortMenuButton() override;

    void setOffered(bool offered);
    void setLocked(bool locked);
    [[nodiscard]] bool offered() const { return _offered; }
    [[nodiscard]] bool menuOpen() const { return _menu != nullptr; }
    /// The open menu's panel (its rows are buttons named "sortRow<number>").
    [[nodiscard]] QWidget* menuPanel() const;
    /// The menu's place in a window `windowWidth` wide for a button at `buttonLeft`/`buttonBottom`.
    [[nodiscard]] static QRect menuGeometry(int buttonLeft, int buttonBottom, int windowWidth, int rows);

    void openMenu();
    void closeMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<SortChoice> _choices;
    std::function<int()> _current;
    std::function<void(int)> _onChosen;
    bool _offered = true;
    bool _locked = false;
    QPointer<QWidget> _menu;
};

}  // namespace vorlen::discovery::ui
