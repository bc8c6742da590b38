#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "editor/tag_event_helper.h"
#include "editor/ui/editor_popups.h"
#include "models/tag_list.h"

class QWidget;

namespace vorlen::editor {
class CustomQuillController;
class KeyValueAccess;
class MyQuillEditor;
class NoteListPopupView;
class NoteMentionSearch;
class NoteMentionStore;
class TagPopupView;
}  // namespace vorlen::editor

namespace vorlen::notes {

/// What the "#" and "@" input of one editor reads of its host.
struct ComposerTagInputDeps {
    /// The recent tags of the tag pop-up.
    editor::KeyValueAccess* store = nullptr;
    std::function<QString()> userId;
    /// The user's tags in list order (the notes page's tag list).
    std::function<QList<TagList>()> userTags;
    /// The note search of the "@" pop-up; the note store's when null.
    editor::NoteMentionStore* mentions = nullptr;
    /// Told whenever the offered tags change (the composer keeps them in its controller).
    std::function<void(const QList<TagList>&)> activeTagsChanged;
};

/// The "#" tag and "@" note-mention input of one rich-text editor, shared by the composer bar,
/// the append-record editor and the inline edit panel: it follows what is typed (the editor
/// controller's after-edit hook), fills and places the two pop-ups of the editor's window and
/// inserts the chosen tag or mention.
class ComposerTagInput final : public QObject {
    Q_OBJECT

public:
    ComposerTagInput(editor::CustomQuillController* quill, editor::MyQuillEditor* editor,
                     ComposerTagInputDeps deps, QObject* parent = nullptr);
    ~ComposerTagInput() override;

    /// The editor controller's after-edit hook: `text` was inserted at `index`.
    void afterEdit(const QString& text, int index);
    /// Enter while the tag pop-up offers tags: the first one replaces the typed mark.
    bool setTagInContent();
    /// A blank and `trigger` ("#" or "@") at a collapsed caret, then the editor is focused.
    void triggerInsertion(const QString& trigger);
    /// Clears the marks and closes both pop-ups.
    void resetHoverTagState();
    void closePopups();

    [[nodiscard]] bool tagPopupShown() const;
    [[nodiscard]] const QList<TagList>& activeTags() const { return _active; }
    [[nodiscard]] QString tagMark() const { return _tags->markString(); }
    [[nodiscard]] QString mentionMark() const { return _mention->markString(); }
    [[nodiscard]] editor::TagPopupView* tagPopup() const { return _tagPopup; }
    [[nodiscard]] editor::NoteListPopupView* notePopup() const { return _notePopup; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setActive(QList<TagList> tags);
    void filterActiveTagList();
    void showTagPopup();
    void insertTagAt(const QString& name);
    void afterMentionEdit(const QString& text, int index, int end);
    void searchMentions();
    void insertMentionAt(const QString& uniqueId, const QString& title);
    void routeKeys();
    [[nodiscard]] QRect caretInWindow() const;

    editor::CustomQuillController* _quill;
    QPointer<editor::MyQuillEditor> _editor;
    ComposerTagInputDeps _deps;
    QList<TagList> _active;
    std::unique_ptr<editor::TagEventHelper<TagList>> _tags;
    std::unique_ptr<editor::TagEventHelper<QJsonObject>> _mention;
    std::unique_ptr<editor::NoteMentionStore> _ownMentions;
    editor::NoteMentionSearch* _search = nullptr;
    QPointer<editor::TagPopupView> _tagPopup;
    QPointer<editor::NoteListPopupView> _notePopup;
};

}  // namespace vorlen::notes
