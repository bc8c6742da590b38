#pragma once

#include <QWidget>

#include <functional>

#include "models/content_bean.h"
#include "notes/composer/append/ui/append_record_card.h"

class QToolButton;
class QVBoxLayout;

namespace vorlen::notes {

class AppendRecordCard;

/// The append records under a note: at most four cards cut at 160 with a white fade and
/// "  全部追记" while collapsed, all of them with "  收起追记" below while expanded. The
/// expanded state of a parent lasts for the whole run.
class AppendRecordList final : public QWidget {
    Q_OBJECT

public:
    AppendRecordList(ContentBean parentNote, AppendRecordCardDeps deps, double textScale = 1.0,
                     QWidget* parent = nullptr);

    [[nodiscard]] const ContentBean& parentNote() const { return _parentNote; }
    [[nodiscard]] QList<AppendRecordCard*> cards() const;
    /// The expand or collapse button, none while the records fit.
    [[nodiscard]] QToolButton* expandButton() const;
    [[nodiscard]] bool expanded() const;
    /// The natural height of the built cards (what the 160 limit cuts).
    [[nodiscard]] int contentHeight() const { return _contentHeight; }

    void expand();
    void collapseList();
    /// A new parent (after an edit, a delete or a new record).
    void setParentNote(const ContentBean& parentNote);
    /// A collapse asked for by name (the page's floating collapse button).
    void onCollapseEvent(const QString& appendUniqueId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void relayout();

    ContentBean _parentNote;
    AppendRecordCardDeps _deps;
    double _lineHeight;
    QWidget* _column = nullptr;
    QVBoxLayout* _cards = nullptr;
    QWidget* _fade = nullptr;
    QToolButton* _button = nullptr;
    int _contentHeight = 0;
};

}  // namespace vorlen::notes
