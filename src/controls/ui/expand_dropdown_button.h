#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace vorlen::controls {

class PopupMenuOverlay;

/// One entry of the pop-up menu: a caller's control, start-aligned and vertically centred in
/// a row of at least `minHeight`. An enabled entry closes the menu with its value (none: a
/// cancel) and then runs its tap; a disabled one is a plain row (titles, groups of buttons).
class ExpandPopupMenuItem final : public QWidget {
    Q_OBJECT
public:
    ExpandPopupMenuItem(QWidget* child, std::optional<QVariant> value = std::nullopt,
                        std::function<void()> onTap = {}, bool enabled = true, int minHeight = 35,
                        std::optional<QMargins> padding = std::nullopt);

    [[nodiscard]] QWidget* child() const { return _child; }
    [[nodiscard]] const std::optional<QVariant>& value() const { return _value; }
    [[nodiscard]] bool isEnabledEntry() const { return _enabled; }

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class PopupMenuOverlay;
    QWidget* _child;
    std::optional<QVariant> _value;
    std::function<void()> _onTap;
    bool _enabled;
};

/// The 1-high line between entries, indented 7 at both ends, whatever the caller asks.
class ExpandPopupMenuDivider final : public QWidget {
    Q_OBJECT
public:
    explicit ExpandPopupMenuDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// The property of a menu entry (or of a button of a horizontal group) that names the operation
/// it runs.
inline constexpr char kMenuValueProperty[] = "menuValue";

/// How a menu looks and where it opens.
struct PopupMenuStyle {
    QPointF offset;
    double cornerRadius = 1;
    double minWidth = 112;
    double maxWidth = 280;
    std::optional<double> maxHeight;
    /// The opening lasts this long; the surface fades in during its first third.
    int animationMs = 300;
};

/// The open menu: a transparent layer over the window that closes it on a click outside or
/// Esc (a cancel), with the white surface placed next to the face.
class PopupMenuOverlay final : public QWidget {
    Q_OBJECT
public:
    /// `faceRect` (in `face`'s coordinates) is the face when `face` only paints it (a painted
    /// list's button); none: the whole of `face`.
    PopupMenuOverlay(QWidget* face, QList<QWidget*> entries, PopupMenuStyle style,
                     std::optional<QRect> faceRect = std::nullopt);

    [[nodiscard]] QWidget* surface() const { return _surface; }
    [[nodiscard]] const QList<QWidget*>& entries() const { return _entries; }
    /// Closes the menu with `value` (none: a cancel); later calls do nothing.
    void close(std::optional<QVariant> value);

Q_SIGNALS:
    void closed(std::optional<QVariant> value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> _face;
    std::optional<QRect> _faceRect;
    QList<QWidget*> _entries;
    PopupMenuStyle _style;
    QWidget* _surface = nullptr;
    QScrollArea* _scroll = nullptr;
    bool _closed = false;
};

/// The application's own pop-up menu button: a click on the caller's face builds the entries
/// afresh and opens them under the face; the close reports a value or a cancel.
class ExpandDropdownButton final : public QWidget {
    Q_OBJECT
public:
    using EntryBuilder = std::function<QList<QWidget*>()>;

    ExpandDropdownButton(QWidget* face, EntryBuilder builder, PopupMenuStyle style,
                         QWidget* parent = nullptr);

    [[nodiscard]] QWidget* face() const { return _face; }
    [[nodiscard]] PopupMenuOverlay* openMenu() const { return _menu; }
    /// Opens the menu as a click on the face does.
    void showButtonMenu();

Q_SIGNALS:
    void opened();
    void selected(const QVariant& value);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _face;
    EntryBuilder _builder;
    PopupMenuStyle _style;
    QPointer<PopupMenuOverlay> _menu;
};

/// The look of a menu button's menu over data items (the tag menus): under the face by `offset`,
/// 80 to `maxWidth` wide, at most 200 high, nearly square corners, 100 ms.
[[nodiscard]] PopupMenuStyle menuBottomStyle(QPointF offset, double maxWidth);

/// A text entry of such a menu: `label` in 14 px (`colour`, else the menu's label colour), 35
/// high, led by the 16 px `icon` asset when given; a tap closes the menu and then runs `onTap`.
/// `value` names it (`kMenuValueProperty`).
[[nodiscard]] ExpandPopupMenuItem* menuTextEntry(const QString& label, const QString& value,
                                                 std::function<void()> onTap,
                                                 std::optional<QColor> colour = std::nullopt,
                                                 const QString& icon = {});

/// Opens `entries` in a menu under a face that `host` paints itself (at `faceRect` of `host`);
/// `onCancelled` runs when it closes without an entry's tap. Nothing opens without entries.
PopupMenuOverlay* showMenuBottom(QWidget* host, QRect faceRect, QList<QWidget*> entries, PopupMenuStyle style,
                                 std::function<void()> onCancelled = {});

}  // namespace vorlen::controls
