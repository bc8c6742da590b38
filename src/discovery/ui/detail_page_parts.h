#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QVBoxLayout;

namespace vorlen::controls {
class RefreshControl;
}

namespace vorlen::discovery::ui {

/// The top row of a book's or a theme's detail page: the back panel with the page's title and
/// the sync control bound to the page's busy flag; a theme page adds its buttons to `row()`.
class DetailHeader final : public QWidget {
    Q_OBJECT

public:
    DetailHeader(const QString& title, std::function<void()> onBack, std::function<void()> onRefresh,
                 std::function<bool()> busy, QWidget* parent = nullptr);

    [[nodiscard]] QPushButton* backButton() const { return _back; }
    [[nodiscard]] controls::RefreshControl* refreshControl() const { return _refresh; }
    [[nodiscard]] QHBoxLayout* row() const { return _row; }
    void setTitle(const QString& title);
    /// Re-reads the busy flag.
    void refresh();

private:
    QPushButton* _back = nullptr;
    controls::RefreshControl* _refresh = nullptr;
    QHBoxLayout* _row = nullptr;
};

/// The theme's remark (one line, line breaks shown as "\n") and tag chips, folding away from
/// the bottom up over `kAnimationMs` when the list leaves its top and opening again at the top.
class SlidingRemarkTags final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAnimationMs = 200;

    explicit SlidingRemarkTags(bool open, QWidget* parent = nullptr);

    void setContent(const QString& remark, const QStringList& tags);
    void setOpen(bool open);
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] QLabel* remarkLabel() const { return _remark; }
    [[nodiscard]] QList<QLabel*> tagChips() const { return _chips; }
    /// The remark's and the tags' lines, each scrolling sideways when wider than the page.
    [[nodiscard]] QAbstractScrollArea* remarkScroller() const { return _remarkScroll; }
    [[nodiscard]] QAbstractScrollArea* tagScroller() const { return _tagScroll; }
    /// The height it shows when fully open.
    [[nodiscard]] int openHeight() const;
    /// The remark as one line: each line break as a backslash and an "n".
    [[nodiscard]] static QString oneLineRemark(const QString& remark);

    /// As tall as it may be now (its children are placed by hand, so a layout has no other hint).
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _content = nullptr;
    QLabel* _remark = nullptr;
    QWidget* _tagRow = nullptr;
    QHBoxLayout* _tagLayout = nullptr;
    QAbstractScrollArea* _remarkScroll = nullptr;
    QAbstractScrollArea* _tagScroll = nullptr;
    QList<QLabel*> _chips;
    QPropertyAnimation* _animation = nullptr;
    bool _open = true;
};

}  // namespace vorlen::discovery::ui
