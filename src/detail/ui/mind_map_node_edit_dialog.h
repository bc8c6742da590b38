#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "detail/mind_map_tree.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vorlen::detail::ui {

/// Changes one node's title: one line of at most 200 code points, never empty. A changed title
/// goes to `onSubmit`, which answers nothing on success or the message to show.
class MindMapNodeEditDialog final : public QDialog {
    Q_OBJECT

public:
    using Submit = std::function<QCoro::Task<std::optional<QString>>(QString title)>;

    MindMapNodeEditDialog(MindMapTreeNode node, Submit onSubmit, QWidget* parent = nullptr);

    [[nodiscard]] bool isSubmitting() const { return _submitting; }
    [[nodiscard]] QString text() const;
    /// "确定" and the keyboard's done action.
    void submit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    QCoro::Task<> runSubmit(QString title);
    void onTextChanged();
    void setSubmitting(bool on);

    MindMapTreeNode _node;
    Submit _onSubmit;
    QPlainTextEdit* _field = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _confirm = nullptr;
    bool _submitting = false;
    bool _filtering = false;
};

}  // namespace vorlen::detail::ui
