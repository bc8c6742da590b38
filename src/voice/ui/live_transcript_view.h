#pragma once

#include <QStyledItemDelegate>
#include <QTreeView>

class QPropertyAnimation;

namespace vorlen::voice::ui {

/// Item roles of a live transcript row besides its plain "time\nsentence" text.
enum LiveTranscriptRole {
    /// The start time as shown, "01:05".
    kTimeRole = Qt::UserRole + 1,
    /// The sentence as runs: a list of {text, tentative} pairs, in order.
    kRunsRole,
};

/// One live transcript row: the start time in small grey text over the sentence, one run per
/// word, words that may still change in grey.
class LiveTranscriptDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LiveTranscriptDelegate(QTreeView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kSide = 16;
    static constexpr int kTop = 8;
    static constexpr int kGap = 4;
    static constexpr int kBottom = 8;
    [[nodiscard]] static QFont timeFont();
    [[nodiscard]] static QFont sentenceFont();

private:
    [[nodiscard]] int textWidth(const QStyleOptionViewItem& option) const;
    QTreeView* _view;
};

/// The live transcript list: it scrolls by pixels and follows its end while the reader stays
/// within `kFollowDistance` of it; a reader who scrolled further up is left where they are.
class LiveTranscriptView final : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kFollowDistance = 150;
    static constexpr int kAnimationMs = 100;
    /// Left this far short of the end after a forced follow, it follows once more.
    static constexpr int kForcedSlack = 20;

    explicit LiveTranscriptView(QWidget* parent = nullptr);
    /// Whether the reader is near enough to the end to be followed (an animation to the end
    /// that is still running counts as at the end).
    [[nodiscard]] bool nearEnd() const;
    /// Animates to the end unless already there; `force` checks again once the animation ends.
    void followEnd(bool force);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPropertyAnimation* _animation;
    bool _forced = false;
};

}  // namespace vorlen::voice::ui
