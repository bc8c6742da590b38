#pragma once

#include "account/user_portrait_logic.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vorlen {

class DioManager;

/// The modal personalisation questionnaire; it shows the logic's current page.
class UserPortraitView final : public QDialog {
    Q_OBJECT

public:
    UserPortraitView(const PortraitCategoryModel& root, DioManager* client = nullptr,
                     std::function<void()> refreshUser = {}, QWidget* parent = nullptr);

    /// Opens the dialog over `window` unless it was shown in this run already (then
    /// nullptr): the logic's once-per-run rule.
    /// A main window 900 wide or narrower becomes 920 wide first.
    static UserPortraitView* showOnce(QWidget* window, const PortraitCategoryModel& root,
                                      DioManager* client = nullptr, std::function<void()> refreshUser = {});

    /// The answer to "showUserPortrait": the logic fetches the tree and waits; then the dialog
    /// opens over `window` (once per run).
    static QCoro::Task<> mayShowUserPortrait(QWidget* window, DioManager* client = nullptr);
    static constexpr qint64 kOpenDelayMs = UserPortraitLogic::kOpenDelayMs;

    [[nodiscard]] UserPortraitLogic& logic() { return _logic; }
    [[nodiscard]] QPushButton* mainButton() const { return _main; }
    [[nodiscard]] QPushButton* previousButton() const { return _previous; }
    /// The chip of an item on the current page, if shown.
    [[nodiscard]] QPushButton* chip(qint64 itemId) const;
    [[nodiscard]] QLineEdit* freeTextField(qint64 categoryId) const;
    [[nodiscard]] QCheckBox* freeTextMarker(qint64 categoryId) const;

private:
    struct Chip {
        qint64 categoryId;
        qint64 itemId;
        QPushButton* button;
    };
    struct FreeText {
        qint64 categoryId;
        QCheckBox* marker;
        QLineEdit* field;
    };
    void rebuildPage();
    void refreshAnswers();
    void addCategory(QVBoxLayout* body, const PortraitCategoryModel& category, bool pictures);
    void addFreeText(QVBoxLayout* body, const PortraitCategoryModel& category, const PortraitItem& item);

    UserPortraitLogic _logic;
    QLabel* _title = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QPushButton* _previous = nullptr;
    QPushButton* _main = nullptr;
    QList<Chip> _chips;
    QList<FreeText> _freeTexts;
};

}  // namespace vorlen
