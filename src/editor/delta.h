#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace vorlen::editor {

/// One Delta operation: insert (text or a one-entry embed map), retain or delete, with attributes.
struct DeltaOp {
    enum class Kind { Insert, Retain, Delete };
    Kind kind = Kind::Insert;
    QString text;            // text of a text insert
    QJsonObject embed;       // {kind: data} of an embed insert; empty for text
    int count = 0;           // length of a retain or delete
    QJsonObject attributes;  // a null value in a retain removes the key

    static DeltaOp insert(const QString& text, const QJsonObject& attrs = {});
    static DeltaOp insertEmbed(const QJsonObject& embed, const QJsonObject& attrs = {});
    static DeltaOp retain(int n, const QJsonObject& attrs = {});
    static DeltaOp remove(int n);

    [[nodiscard]] bool isInsert() const { return kind == Kind::Insert; }
    [[nodiscard]] bool isRetain() const { return kind == Kind::Retain; }
    [[nodiscard]] bool isDelete() const { return kind == Kind::Delete; }
    [[nodiscard]] bool isEmbed() const { return kind == Kind::Insert && !embed.isEmpty(); }
    [[nodiscard]] bool isTextInsert() const { return kind == Kind::Insert && embed.isEmpty(); }
    /// UTF-16 code units; an embed counts 1. Inline and free of library calls for text, since
    /// positions are found by summing lengths (an embed insert has no text).
    [[nodiscard]] int length() const {
        if (kind != Kind::Insert) {
            return count;
        }
        return !text.isEmpty() ? int(text.size()) : (embed.isEmpty() ? 0 : 1);
    }
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const DeltaOp& o) const;
};

}  // namespace vorlen::editor

// Every member moves by relocation, so growing an operation list is one reallocation.
Q_DECLARE_TYPEINFO(vorlen::editor::DeltaOp, Q_RELOCATABLE_TYPE);

namespace vorlen::editor {

/// A list of operations: a document (inserts only) or a change.
class Delta final {
public:
    Delta() = default;
    explicit Delta(QList<DeltaOp> ops) : _ops(std::move(ops)) {}

    /// Appends, merging with the last operation where both have equal kind and attributes.
    Delta& push(const DeltaOp& op);
    Delta& push(DeltaOp&& op);
    /// Moves the operations out, leaving this Delta empty.
    [[nodiscard]] QList<DeltaOp> takeOps() { return std::exchange(_ops, {}); }
    Delta& insert(const QString& text, const QJsonObject& attrs = {});
    Delta& insertEmbed(const QJsonObject& embed, const QJsonObject& attrs = {});
    Delta& retain(int n, const QJsonObject& attrs = {});
    Delta& remove(int n);
    /// Drops a final plain retain (it changes nothing).
    Delta& chop();
    /// True while no other Delta shares this one's operations (changing them copies nothing).
    [[nodiscard]] bool isDetached() const { return _ops.isDetached(); }
    /// Room for `count` operations (a hint; nothing changes).
    void reserve(qsizetype count) { _ops.reserve(count); }

    [[nodiscard]] const QList<DeltaOp>& ops() const { return _ops; }
    [[nodiscard]] bool isEmpty() const { return _ops.isEmpty(); }
    [[nodiscard]] int length() const;
    /// Sum of insert lengths (document length).
    [[nodiscard]] int insertLength() const;
    [[nodiscard]] bool isDocument() const;

    /// Applies `other` after this one.
    [[nodiscard]] Delta compose(const Delta& other) const;
    /// `*this = compose(change)` for a document, rebuilding only the operations the change
    /// touches (and their neighbours); the rest are kept as they are.
    Delta& composeInPlace(const Delta& change);
    /// The change that undoes this change applied to `base`.
    [[nodiscard]] Delta invert(const Delta& base) const;
    /// The inserts in [start, end) of a document.
    [[nodiscard]] Delta slice(int start, int end = -1) const;
    /// Concatenation (the first op of `other` may merge).
    [[nodiscard]] Delta concat(const Delta& other) const;
    /// The same in place, moving the operations of `other`.
    Delta& concatInPlace(Delta&& other);
    /// Plain text of a document; each embed is U+FFFC.
    [[nodiscard]] QString plainText() const;

    [[nodiscard]] QJsonArray toJson() const;
    /// Reads a JSON list of {"insert"|"retain"|"delete", "attributes"}; bad entries are skipped.
    static Delta fromJson(const QJsonArray& ops);

    bool operator==(const Delta& o) const { return _ops == o._ops; }
    bool operator!=(const Delta& o) const { return !(*this == o); }

    static QJsonObject composeAttributes(const QJsonObject& a, const QJsonObject& b, bool keepNull);
    static QJsonObject invertAttributes(const QJsonObject& attr, const QJsonObject& base);

private:
    template <typename Op>
    Delta& pushOp(Op&& op);

    QList<DeltaOp> _ops;
};

inline constexpr QChar kEmbedChar = QChar(0xFFFC);

}  // namespace vorlen::editor
