#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace vorlen::detail {
class NoteDetailLogic;
}

namespace vorlen::detail::ui {

/// The header's transcript search: "搜索" collapsed, a keyword field expanded; Enter submits,
/// typing alone searches nothing. It collapses when it loses the focus while empty.
class NoteHeaderSearchBar final : public QWidget {
    Q_OBJECT
public:
    explicit NoteHeaderSearchBar(NoteDetailLogic* logic, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<NoteDetailLogic> _logic;
    QPushButton* _collapsed = nullptr;
    QLineEdit* _field = nullptr;
    bool _expanded = false;
};

}  // namespace vorlen::detail::ui
