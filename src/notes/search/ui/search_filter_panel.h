#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "foundation/remote_log/point_action_type.h"
#include "models/search_select.h"
#include "notes/element_event.h"
#include "notes/search/date_range_picker.h"

class QAbstractButton;
class QLabel;

namespace vorlen::notes {

class DateRangeCalendarView;

/// The search filter panel under the search box: the date row that opens the calendar, the
/// "无标签" and "无文件夹" toggles, "清除条件" and "搜索". The conditions start empty at every opening.
class SearchFilterPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 300;
    static constexpr int kMaxHeight = 200;

    struct Options {
        /// The page's list filter: "无标签" is hidden for a tag's notes, "无文件夹" in the folder view.
        ElementEvent listFilter = ElementEvent::mainBtn;
        std::function<QDateTime()> now;
        std::function<void(PointActionType)> point;
    };

    SearchFilterPanel(Options options, QWidget* parent);
    ~SearchFilterPanel() override;

    [[nodiscard]] const SearchFilterState& state() const { return _state; }
    [[nodiscard]] QWidget* dateRow() const { return _dateRow; }
    [[nodiscard]] QAbstractButton* noTagToggle() const { return _noTag; }
    [[nodiscard]] QAbstractButton* noFolderToggle() const { return _noFolder; }
    [[nodiscard]] QAbstractButton* clearButton() const { return _clear; }
    [[nodiscard]] QAbstractButton* searchButton() const { return _search; }
    [[nodiscard]] QString startText() const;
    [[nodiscard]] QString endText() const;
    /// The open calendar pop-up, nullptr when closed.
    [[nodiscard]] DateRangeCalendarView* calendar() const { return _calendar; }
    void toggleCalendar();

Q_SIGNALS:
    void submitted(const SearchSelectResult& result);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void point(PointActionType type) const;
    void closeCalendar();
    void rebuild();
    void submit();

    Options _options;
    SearchFilterState _state;
    QWidget* _dateRow = nullptr;
    QLabel* _start = nullptr;
    QLabel* _end = nullptr;
    QAbstractButton* _noTag = nullptr;
    QAbstractButton* _noFolder = nullptr;
    QAbstractButton* _clear = nullptr;
    QAbstractButton* _search = nullptr;
    QPointer<DateRangeCalendarView> _calendar;
};

}  // namespace vorlen::notes
