#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QScrollArea;

namespace vorlen::detail {
class RightTabViewController;
}

namespace vorlen::detail::ui {

/// The "追记" tab: the note's ordinary append records, newest first, and "暂无追记" without
/// any. Opened for one record, the list starts with that record at its top.
class AppendRecordsTab final : public QWidget {
    Q_OBJECT
public:
    explicit AppendRecordsTab(RightTabViewController* controller, QWidget* parent = nullptr);

    [[nodiscard]] QScrollArea* scrollArea() const { return _scroll; }

private:
    void rebuild();

    QPointer<RightTabViewController> _controller;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    bool _targetShown = false;
};

}  // namespace vorlen::detail::ui
