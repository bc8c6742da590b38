#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "notes/element_event.h"

class QAbstractButton;
class QLineEdit;

namespace vorlen::notes {

class SearchFilterPanel;
class SearchHistoryPopup;
class SearchInputController;

/// The search box at the top of the left panel: the text field (Enter searches), the clear
/// button, and the filter or exit button; the history list and the filter panel open 35 px
/// under the field, on the window.
class SearchInputView final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        /// The shell's count of open dialogs; Ctrl+F ("quickSearch") does nothing while one is open.
        std::function<int()> openDialogs;
        /// The page's list filter when the panel opens.
        std::function<ElementEvent()> listFilter;
        std::function<QDateTime()> now;
    };

    SearchInputView(SearchInputController& controller, Options options, QWidget* parent = nullptr);
    ~SearchInputView() override;

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] QAbstractButton* clearButton() const { return _clear; }
    [[nodiscard]] QAbstractButton* filterButton() const { return _filter; }
    [[nodiscard]] QAbstractButton* exitButton() const { return _exit; }
    [[nodiscard]] SearchHistoryPopup* historyPopup() const { return _history; }
    [[nodiscard]] SearchFilterPanel* filterPanel() const { return _panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncState();
    void openHistory();
    void closeHistory();
    void openPanel();
    void closePanel();
    [[nodiscard]] QWidget* host() const;
    [[nodiscard]] QPoint popupPosition() const;

    SearchInputController& _controller;
    Options _options;
    QLineEdit* _field = nullptr;
    QAbstractButton* _clear = nullptr;
    QAbstractButton* _filter = nullptr;
    QAbstractButton* _exit = nullptr;
    QPointer<SearchHistoryPopup> _history;
    QPointer<SearchFilterPanel> _panel;
};

}  // namespace vorlen::notes
