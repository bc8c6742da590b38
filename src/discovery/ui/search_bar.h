#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace vorlen::discovery::ui {

/// The search row over the shelf and the theme list: a pill field with the hint, a clear
/// button shown while there is text, and "搜索" (green while the field has focus or text).
/// Enter, "搜索" and the clear button run `onSearch`; every edit goes to `onEdited` first.
class SearchBar final : public QWidget {
    Q_OBJECT

public:
    SearchBar(const QString& hint, std::function<void(const QString&)> onEdited,
              std::function<void()> onSearch, QWidget* parent = nullptr);

    /// Shows `text` (the controller's) without counting as an edit.
    void showText(const QString& text);
    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QPushButton* clearButton() const { return _clear; }
    [[nodiscard]] QPushButton* searchButton() const { return _search; }
    /// Whether "搜索" is drawn in the accent green.
    [[nodiscard]] bool searchHighlighted() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QLineEdit* _field = nullptr;
    QPushButton* _clear = nullptr;
    QPushButton* _search = nullptr;
    std::function<void(const QString&)> _onEdited;
    std::function<void()> _onSearch;
};

}  // namespace vorlen::discovery::ui
