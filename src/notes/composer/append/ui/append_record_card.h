#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "controls/ui/affirm_dialog_widget.h"
#include "models/content_bean.h"
#include "notes/composer/append/append_record_card_rules.h"

class QHBoxLayout;
class QLabel;

namespace vorlen::notes {

/// One append record under its note: "追记" and its time, the "待同步" or "上传失败" state, the
/// actions while the pointer is over it (edit, copy, delete, share; icons only when the header is
/// under 380 wide) and its text. A double click edits it.
class AppendRecordCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCompactBelow = AppendRecordCardRules::kCompactBelow;
    static inline const QString kDeleteText = AppendRecordCardRules::kDeleteText;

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

namespace vorlen::notes {

/// The confirmed delete of a record: offline "网络异常,请稍后重试" and nothing else; online the
/// question, and on "确定删除" the record leaves `parent` (`deps.parentChanged` is told at once) and
/// `deps.actions` asks the peer. Returns the open dialog (none offline).
controls::AffirmDialogWidget* confirmAppendRecordDelete(QWidget* window, const ContentBean& parent,
                                                        const ContentBean& record,
                                                        const AppendRecordCardDeps& deps);

}  // namespace vorlen::notes
