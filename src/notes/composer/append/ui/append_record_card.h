#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "controls/ui/affirm_dialog_widget.h"
#include "models/content_bean.h"

class QHBoxLayout;
class QLabel;

namespace vorlen {
class DialogCounter;
}

namespace vorlen::notes {

class AppendRecordActions;

/// What a record's card does beyond showing it; an empty action is left out.
struct AppendRecordCardDeps {
    /// The confirmed delete (the record leaves the parent, the peer is asked).
    AppendRecordActions* actions = nullptr;
    std::function<bool()> online;
    /// Edits the record: the append dialog with the record, or the detail page's edit mode.
    std::function<void(const ContentBean& parent, const ContentBean& record)> edit;
    /// The note operation "share" on the record.
    std::function<void(const ContentBean& record)> share;
    /// "上传失败": sends the record again.
    std::function<void(const ContentBean& record)> reUpload;
    /// Told after a delete took the record from the parent.
    std::function<void(const ContentBean& parent)> parentChanged;
    DialogCounter* dialogs = nullptr;
};

/// One append record under its note: "追记" and its time, the "待同步" or "上传失败" state, the
/// actions while the pointer is over it (edit, copy, delete, share; icons only when the header is
/// under 380 wide) and its text. A double click edits it.
class AppendRecordCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCompactBelow = 380;
    static inline const QString kDeleteText = QStringLiteral("追记删除后无法恢复，是否确定删除？");

    AppendRecordCard(ContentBean parent, ContentBean record, AppendRecordCardDeps deps,
                     QWidget* parent_ = nullptr);
    ~AppendRecordCard() override;

    [[nodiscard]] const ContentBean& record() const { return _record; }
    [[nodiscard]] bool hovered() const { return _hovered; }
    [[nodiscard]] bool compact() const { return _compact; }
    /// The action buttons (shown only while hovered).
    [[nodiscard]] QWidget* actions() const { return _actions; }
    /// The label of a state tag ("待同步", "上传失败"), none when the record has no such state.
    [[nodiscard]] QWidget* stateTag() const { return _state; }
    /// The open delete confirmation, while open.
    [[nodiscard]] controls::AffirmDialogWidget* deleteDialog() const { return _dialog; }

    void onEditTap();
    void onCopyTap();
    void onDeleteTap();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildActions();
    void setHovered(bool on);

    ContentBean _parent;
    ContentBean _record;
    AppendRecordCardDeps _deps;
    QHBoxLayout* _header = nullptr;
    QWidget* _actions = nullptr;
    QWidget* _state = nullptr;
    QPointer<controls::AffirmDialogWidget> _dialog;
    bool _hovered = false;
    bool _compact = false;
};

}  // namespace vorlen::notes
