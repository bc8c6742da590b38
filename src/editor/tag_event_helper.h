#pragma once

#include "editor/rich_text_controller.h"

#include <QJsonObject>
#include <QList>

#include <functional>

namespace vorlen::editor {

/// Per-input state of the tag or note-mention pop-up: the typed mark and the list on offer.
template <typename T>
class TagEventHelper final {
public:
    using Mapper = std::function<T(const QJsonObject&)>;

    TagEventHelper(RichTextController* controller, Mapper itemMapper, std::function<void()> closePopups = {},
                   std::function<void()> hidePopups = {})
        : _controller(controller),
          _itemMapper(std::move(itemMapper)),
          _closePopups(std::move(closePopups)),
          _hidePopups(std::move(hidePopups)) {}

    int markStart = 0;
    [[nodiscard]] const QString& markString() const { return _markString; }
    void setMarkString(const QString& mark) {
        if (mark != _markString) {
            _markString = mark;
        }
    }
    [[nodiscard]] const QList<T>& activeList() const { return _activeList; }

    /// Re-reads the mark [markStart, end + 1) from the document; it must begin with `prefix`.
    void updateTagString(const QString& prefix, std::optional<int> end = std::nullopt) {
        const QString& t = _controller->plainText();
        const int n = int(t.size());
        const int s = std::clamp(markStart, 0, n);
        const int e = std::clamp(end.value_or(markStart) + 1, s, n);
        if (s < e) {
            const QString mark = t.mid(s, e - s).trimmed();
            if (mark.startsWith(prefix)) {
                setMarkString(mark);
                return;
            }
        }
        setMarkString(QString());
    }
    void populate(const QList<QJsonObject>& rows) {
        _activeList.clear();
        for (const auto& r : rows) {
            _activeList.append(_itemMapper(r));
        }
    }
    void clearList() { _activeList.clear(); }
    /// Clears the mark and the list and closes both pop-ups at once.
    void resetHoverTagState() {
        reset();
        if (_closePopups) {
            _closePopups();
        }
    }
    /// The same, but a pop-up under the pointer stays open.
    void resetTagState() {
        reset();
        if (_hidePopups) {
            _hidePopups();
        }
    }

private:
    void reset() {
        markStart = 0;
        _markString.clear();
        _activeList.clear();
    }

    RichTextController* _controller;
    Mapper _itemMapper;
    std::function<void()> _closePopups;
    std::function<void()> _hidePopups;
    QString _markString;
    QList<T> _activeList;
};

}  // namespace vorlen::editor
