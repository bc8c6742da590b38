/*
 * Keeps unfinished input in a key-value store and brings it back later. Each document change
 * writes the whole content under `_key`, and content that is just a line break removes the entry
 * instead. `_resetting` mutes this writing while the class itself replaces the content. With an
 * empty key, no store or no document, nothing is written or restored.
 */
#include "notes/composer/composer_input_cache.h"

#include <QJsonArray>

#include "editor/delta.h"
#include "editor/key_value_access.h"
#include "editor/rich_document.h"
#include "foundation/local_log.h"

namespace vorlen::notes {

ComposerInputCache::ComposerInputCache(editor::RichDocument* document, editor::KeyValueAccess* store,
                                       QString key)
    : _document(document), _store(store), _key(std::move(key)) {
    if (_key.isEmpty() || !_store || !_document) {
        return;
    }
    // The handler captures `this`, but the connection's context is the document, so the destructor
    // has to cut it in case the document lives longer.
    _changes = QObject::connect(_document, &editor::RichDocument::changed, _document,
                                [this](const editor::DocumentChange&) { writeCache(); });
}

ComposerInputCache::~ComposerInputCache() {
    QObject::disconnect(_changes);
}

bool ComposerInputCache::restore() {
    if (_key.isEmpty() || !_store || !_document) {
        return false;
    }
    const QJsonValue held = _store->value(_key);
    if (!held.isArray() || held.toArray().isEmpty()) {
        return false;
    }
    const QJsonArray ops = held.toArray();
    // One operation without "insert" rejects the whole entry, since a document's content consists
    // of inserts only.
    for (const QJsonValue& op : ops) {
        if (!op.isObject() || !op.toObject().contains(QStringLiteral("insert"))) {
            LogUtils::w(QStringLiteral("输入缓存不是操作列表，已忽略: ") + _key);
            return false;
        }
    }
    editor::Delta content = editor::Delta::fromJson(ops);
    // The stored form leaves out the document's closing line break.
    if (!content.plainText().endsWith(QLatin1Char('\n'))) {
        // For a stored "abc" the insert length is 3: retain 3, then insert the line break, giving
        // "abc\n".
        content =
            content.compose(editor::Delta().retain(content.insertLength()).insert(QStringLiteral("\n")));
    }
    _resetting = true;
    _document->setContent(content);
    _resetting = false;
    return true;
}

void ComposerInputCache::drop() {
    if (!_key.isEmpty() && _store) {
        // Undefined stands for no entry; restore() turns away anything that is not an array.
        _store->setValue(_key, QJsonValue(QJsonValue::Undefined));
    }
}

// The document must not be null here. Writing is muted during the replacement and the entry is
// removed explicitly afterwards.
void ComposerInputCache::reset() {
    _resetting = true;
    _document->setContent(editor::Delta().insert(QStringLiteral("\n")));
    _resetting = false;
    drop();
}

void ComposerInputCache::writeCache() {
    if (_resetting) {
        return;
    }
    const QJsonArray ops = _document->delta().toJson();
    // No operations at all leaves the stored entry as it is, unlike the lone line break below,
    // which removes it.
    if (ops.isEmpty()) {
        return;
    }
    if (ops.size() == 1 &&
        ops.first().toObject().value(QStringLiteral("insert")).toString() == QLatin1String("\n")) {
        drop();
        return;
    }
    QJsonArray stored = ops;
    QJsonObject last = stored.last().toObject();
    const QJsonValue insert = last.value(QStringLiteral("insert"));
    // Takes the closing line break out of the stored copy, not out of the document. For "abc\n"
    // the search starts at 4 - 2 = 2, finds the break at 3 and stores "abc". A last insert of one
    // character is kept, as removing it would leave an empty insert.
    if (insert.isString() && insert.toString().size() >= 2) {
        QString text = insert.toString();
        const qsizetype at = text.indexOf(QLatin1Char('\n'), text.size() - 2);
        if (at >= 0) {
            text.remove(at, 1);
            last.insert(QStringLiteral("insert"), text);
            stored.replace(stored.size() - 1, last);
        }
    }
    _store->setValue(_key, stored);
}

}  // namespace vorlen::notes
