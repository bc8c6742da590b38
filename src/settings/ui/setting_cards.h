#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace vorlen::settings::ui {

/// A titled card: a small dot and the title in bold, the content below.
class InfoContain final : public QWidget {
    Q_OBJECT

public:
    explicit InfoContain(const QString& title, QWidget* parent = nullptr);
    [[nodiscard]] QVBoxLayout* body() const { return _body; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _body = nullptr;
};

/// One row of the settings list: an icon, the label and at the right either an arrow or the
/// row's own trailing content. A press runs the row's action.
class SettingRow final : public QWidget {
    Q_OBJECT

public:
    SettingRow(const QString& icon, const QString& label, std::function<void()> action,
               QWidget* parent = nullptr);

    /// Replaces the arrow with `trailing`.
    void setTrailing(QWidget* trailing);
    [[nodiscard]] QLabel* label() const { return _label; }
    [[nodiscard]] QHBoxLayout* row() const { return _row; }
    /// A small dot at the label's top right.
    void setDot(bool on);
    [[nodiscard]] bool hasDot() const { return _dot; }
    /// The highlight's strength, 0 to 1 (the automatic-summary row glows).
    void setGlow(double strength);
    [[nodiscard]] double glow() const { return _glow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _action;
    QHBoxLayout* _row = nullptr;
    QLabel* _label = nullptr;
    QWidget* _arrow = nullptr;
    bool _dot = false;
    double _glow = 0;
};

/// A section of the settings list: a small title over a card of rows.
class SettingSection final : public QWidget {
    Q_OBJECT

public:
    explicit SettingSection(const QString& title, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    [[nodiscard]] QLabel* title() const { return _title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _title = nullptr;
    QVBoxLayout* _rows = nullptr;
};

}  // namespace vorlen::settings::ui
