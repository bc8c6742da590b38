#pragma once

#include <QMetaObject>
#include <QString>

namespace vorlen::editor {
class KeyValueAccess;
class RichDocument;
}  // namespace vorlen::editor

namespace vorlen::notes {

/// Keeps a composer's unsent input under one key-value key: every change stores the Delta (its
/// closing line break left out), an emptied input deletes the key. An empty key binds nothing.
class ComposerInputCache final {
public:
    ComposerInputCache(editor::RichDocument* document, editor::KeyValueAccess* store, QString key);
    ~ComposerInputCache();
    ComposerInputCache(const ComposerInputCache&) = delete;
    ComposerInputCache& operator=(const ComposerInputCache&) = delete;

    /// Puts what the key holds into the (empty) document; a value that is not a list of
    /// operations leaves it empty. False when nothing was restored.
    bool restore();
    /// Deletes what the key holds.
    void drop();
    /// Empties the document and deletes the key.
    void reset();
    [[nodiscard]] const QString& key() const { return _key; }

private:
    void writeCache();

    editor::RichDocument* _document;
    editor::KeyValueAccess* _store;
    QString _key;
    QMetaObject::Connection _changes;
    bool _resetting = false;
};

}  // namespace vorlen::notes
