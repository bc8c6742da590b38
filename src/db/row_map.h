#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

namespace vorlen::db {

/// A row or a condition: column name to value, in insertion order. Statements list the
/// columns in this order and bind the values in the same order.
class RowMap final {
public:
    using Entry = QPair<QString, QVariant>;

    RowMap() = default;
    RowMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries) {
            set(e.first, e.second);
        }
    }

    /// Sets a value; an existing key keeps its position.
    void set(const QString& key, const QVariant& value) {
        for (auto& e : _entries) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        _entries.append({key, value});
    }
    /// Sets the value of the entry at a position (0 to size() - 1), found once by the caller.
    void setAt(qsizetype position, const QVariant& value) { _entries[position].second = value; }
    [[nodiscard]] bool contains(const QString& key) const { return indexOf(key) >= 0; }
    [[nodiscard]] QVariant value(const QString& key) const {
        const int i = indexOf(key);
        return i >= 0 ? _entries[i].second : QVariant();
    }
    /// Removes the key and returns its value (null when absent).
    QVariant take(const QString& key) {
        const int i = indexOf(key);
        if (i < 0) {
            return {};
        }
        return _entries.takeAt(i).second;
    }
    [[nodiscard]] QStringList keys() const {
        QStringList out;
        out.reserve(_entries.size());
        for (const auto& e : _entries) {
            out.append(e.first);
        }
        return out;
    }
    [[nodiscard]] QVariantList values() const {
        QVariantList out;
        out.reserve(_entries.size());
        for (const auto& e : _entries) {
            out.append(e.second);
        }
        return out;
    }
    [[nodiscard]] const QList<Entry>& entries() const { return _entries; }
    [[nodiscard]] bool isEmpty() const { return _entries.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return _entries.size(); }
    /// Text of the row for log lines: its ids and column names, no other values.
    [[nodiscard]] QString toString() const;

    bool operator==(const RowMap& other) const = default;

private:
    [[nodiscard]] int indexOf(const QString& key) const {
        for (int i = 0; i < _entries.size(); ++i) {
            if (_entries[i].first == key) {
                return i;
            }
        }
        return -1;
    }

    QList<Entry> _entries;
};

using Rows = QList<RowMap>;

}  // namespace vorlen::db
