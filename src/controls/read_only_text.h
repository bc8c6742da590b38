#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

#include "editor/delta.h"
#include "models/content_item.h"

namespace vorlen::controls {

namespace read_only_text {

/// The Delta a read-only note text shows: display forms of the items, tag operations as tag
/// chips, and a final line break.
[[nodiscard]] editor::Delta displayDelta(const std::optional<ContentList>& content);
/// The key of a text in the shared selection: "<note id>|<block id>", the block id alone, or "".
[[nodiscard]] QString selectionKey(const QString& noteId, const QString& blockId);

/// Where a bottom-up or normal list jumps so that a note keeps its place when it opens or
/// closes: `pixels` the list's position, `cutTop` how much of the text is cut off at its top,
/// `textHeight` the whole text, `buttonLine` the expand control's line height.
struct ListJump {
    double pixels = 0;
    double cutTop = 0;
    double textHeight = 0;
    double buttonLine = 0;
};
[[nodiscard]] std::optional<double> listTarget(const ListJump& j, bool expanding, bool reversed);

}  // namespace read_only_text

/// One selection across every read-only note text of the process: a press on one text drops
/// the selections of all others.
class ReadOnlySelectionCoordinator final {
public:
    void registerText(const QString& key, std::function<void()> collapse);
    void unregisterText(const QString& key);
    void collapseOthersExcept(const QString& key);
    [[nodiscard]] int size() const { return int(_collapseByKey.size()); }

private:
    QHash<QString, std::function<void()>> _collapseByKey;
};

}  // namespace vorlen::controls
