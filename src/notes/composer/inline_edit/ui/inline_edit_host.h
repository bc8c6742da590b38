#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"
#include "notes/composer/inline_edit/ui/edit_content.h"

namespace vorlen::notes {

class ContentListController;

/// Places the inline edit panel of the note a painted list is editing (its `isEdit` flag) over
/// that note's card, follows the card while the list scrolls, and hands the outcome back to the
/// list's operations: the saved note, or the cancel.
class InlineEditHost final : public QObject {
    Q_OBJECT

public:
    /// `viewport` holds the panel; `cardRect` gives the card of a note index in it (invalid
    /// while not drawn).
    InlineEditHost(ContentListController* list, QWidget* viewport, std::function<QRect(int)> cardRect,
                   EditContentDeps deps, EditContentArgs args, QObject* parent = nullptr);
    ~InlineEditHost() override;

    /// The preview window and the player of the panel's tiles, asked as each panel opens.
    void setMediaHosts(std::function<editor::MediaHosts()> hosts) { _mediaHosts = std::move(hosts); }
    /// Where each opened panel takes the pictures pasted for its note.
    void setPasteTargets(PastedPictureTargets* targets) { _pastes = targets; }

    [[nodiscard]] EditContent* panel() const { return _panel; }
    [[nodiscard]] EditContentController* controller() const { return _controller.get(); }
    /// The unique id of the note whose panel is open; empty while none is.
    [[nodiscard]] QString editingId() const { return _panel ? _editing : QString(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void open(const ContentBean& note);
    void close();
    void place();
    [[nodiscard]] int indexOf(const QString& uniqueId) const;

    QPointer<ContentListController> _list;
    QPointer<QWidget> _viewport;
    std::function<QRect(int)> _cardRect;
    EditContentDeps _deps;
    EditContentArgs _args;
    std::function<editor::MediaHosts()> _mediaHosts;
    QPointer<PastedPictureTargets> _pastes;
    std::unique_ptr<EditContentController> _controller;
    QPointer<EditContent> _panel;
    QString _editing;
};

}  // namespace vorlen::notes
