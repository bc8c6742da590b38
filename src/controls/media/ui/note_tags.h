#pragma once

#include "models/content_bean.h"

#include <QWidget>

#include <functional>

namespace vorlen::controls {

class NoteDraftStore;

/// Which of the note header's state marks show: "待同步" while the note is not on the server,
/// the red "点击重发" after a failed upload, and the draft slot only when neither shows.
struct NoteHeaderTags {
    bool pending = false;
    bool resend = false;
    bool draftSlot = false;

    [[nodiscard]] static NoteHeaderTags forNote(const ContentBean& note);
};

/// A small light-grey tag: "待同步" with its mark (`WaitingUpdateTag`), or "有草稿" without one
/// (`HasDraftTag`).
class NoteStateTag final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { waitingUpdate, hasDraft };
    explicit NoteStateTag(Kind kind, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind _kind;
};

/// The draft tag of a note card (`NoteDraftTagSlot`): "有草稿" while the note store keeps a draft
/// of the note that is not empty, nothing (and no room) otherwise. It re-reads its draft after
/// the next frame whenever a draft row changes; a tap reopens the note for editing.
class NoteDraftTagSlot final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        /// The card stands in the related-notes pane of the detail page: edit it there (none:
        /// nothing happens).
        bool relatedNotesInDetailPage = false;
        std::function<void(const ContentBean&)> editRelatedNote;
        /// A safety-box note ("is_vault" 1).
        std::function<void(const ContentBean&)> editVaultNote;
        /// The list's "edit" operation.
        std::function<void(const ContentBean&)> editInList;
    };

    NoteDraftTagSlot(ContentBean note, NoteDraftStore* store, Actions actions, QWidget* parent = nullptr);

    /// The host's note; a different unique id reloads at once.
    void setNote(const ContentBean& note);
    [[nodiscard]] bool hasDraft() const { return _hasDraft; }
    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void loadDraftPresence();
    void scheduleLoad();

    ContentBean _note;
    NoteDraftStore* _store = nullptr;
    Actions _actions;
    bool _hasDraft = false;
    bool _loadScheduled = false;
    NoteStateTag* _tag = nullptr;
};

}  // namespace vorlen::controls
