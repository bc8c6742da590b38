#pragma once

#include "editor/delta.h"
#include "editor/history.h"

#include <QObject>

#include <variant>

namespace vorlen::editor {

enum class ChangeSource { Local, Remote, History, Silent };

/// What a replacement inserts: text, one embed ({kind: data}) or a Delta of inserts.
using EditData = std::variant<QString, QJsonObject, Delta>;

/// Insert length of edit data (an embed counts 1).
[[nodiscard]] int editDataLength(const EditData& data);

/// One applied change: the content before it, the change and who made it.
struct DocumentChange {
    Delta before;
    Delta change;
    ChangeSource source = ChangeSource::Local;
};

/// The Delta document of one editor: content, plain text (U+FFFC per embed), line starts and history.
class RichDocument final : public QObject {
    Q_OBJECT
public:
    explicit RichDocument(QObject* parent = nullptr);
    explicit RichDocument(const Delta& content, QObject* parent = nullptr);

    [[nodiscard]] const Delta& delta() const { return _delta; }
    [[nodiscard]] const QString& plainText() const { return _plain; }
    /// Length including the final line break.
    [[nodiscard]] int length() const { return int(_plain.size()); }
    [[nodiscard]] History& history() { return _history; }
    /// Offsets where each line begins, ascending (the first is 0).
    [[nodiscard]] const QList<int>& lineStarts() const;
    /// The line holding `offset`, from 0.
    [[nodiscard]] int lineAt(int offset) const;
    /// Inline attributes of the character at `offset` (an empty object past the end).
    [[nodiscard]] QJsonObject attributesAt(int offset) const;

    /// Applies `change`; records it in the history for local changes. Returns the change applied.
    Delta compose(const Delta& change, ChangeSource source = ChangeSource::Local);
    /// Replaces [index, index + length) by data, keeping inline style of the text before and the line style.
    Delta replace(int index, int length, const EditData& data, ChangeSource source = ChangeSource::Local);
    /// Formats [index, index + length): block keys on line breaks, inline keys on the other characters.
    Delta format(int index, int length, const QString& key, const QJsonValue& value,
                 ChangeSource source = ChangeSource::Local);
    /// Replaces the whole content (the history is cleared).
    void setContent(const Delta& content);

    /// Undo or redo one step; the caret offset after it, or nothing without a step.
    std::optional<int> undo();
    std::optional<int> redo();

    static bool isBlockAttribute(const QString& key);

Q_SIGNALS:
    void changed(const vorlen::editor::DocumentChange& change);
    /// After `setContent`: views rebuild from the new content.
    void contentReset();

private:
    Delta buildReplace(int index, int length, const EditData& data) const;
    void applyRaw(const Delta& change);
    void shiftLineStarts(int from, int by);
    void removeRangeFromLineStarts(int pos, int count);
    void insertIntoLineStarts(int pos, const QString& text);

    Delta _delta;
    // The content one change behind `_delta`, and that change. The change event shares the
    // current operations as its "before", so the next change is applied to this spare copy
    // instead of copying every operation.
    Delta _spare;
    Delta _spareChange;
    bool _spareValid = false;
    QString _plain;
    History _history;
    mutable QList<int> _lineStarts;
    mutable bool _lineStartsDirty = true;
};

}  // namespace vorlen::editor
