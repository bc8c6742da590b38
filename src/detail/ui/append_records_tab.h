#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QVBoxLayout;
class QScrollArea;

namespace vorlen::detail {
class RightTabViewController;
}

namespace vorlen::detail::ui {

/// Makes the editor of a new record of the open note under `parent`: after a send it calls
/// `onSent` and stays; `onImagesChanged` learns whether it holds pictures. Null: no input box.
using AppendEditorFactory = std::function<QWidget*(
    std::function<void()> onSent, std::function<void(bool)> onImagesChanged, QWidget* parent)>;

/// The "追记" tab: the note's ordinary append records, newest first, and "暂无追记" without
/// any, over the input box of a new record. Opened for one record, the list starts with that
/// record at its top; after a send the note is read again and the list jumps to its top.
class AppendRecordsTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInputHeight = 130;
    static constexpr int kInputHeightWithImages = 170;

    explicit AppendRecordsTab(RightTabViewController* controller, AppendEditorFactory editor = {},
                              QWidget* parent = nullptr);

    [[nodiscard]] QScrollArea* scrollArea() const { return _scroll; }
    /// The box around the editor, null without one.
    [[nodiscard]] QFrame* inputBox() const { return _input; }
    [[nodiscard]] QWidget* editor() const { return _editor; }

private:
    void rebuild();
    void onSent();

    QPointer<RightTabViewController> _controller;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QFrame* _input = nullptr;
    QWidget* _editor = nullptr;
    bool _targetShown = false;
};

}  // namespace vorlen::detail::ui
