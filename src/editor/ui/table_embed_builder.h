#pragma once

#include "editor/ui/embed_presenter.h"

#include <memory>

namespace vorlen::editor {

/// The view of a "table" embed (data as a map or its JSON text).
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeTableEmbed(const QJsonValue& data, EmbedEnvironment& env);

}  // namespace vorlen::editor

namespace vorlen::editor {
/// The cell texts a table embed's view shows, header row first (empty for other views).
[[nodiscard]] QList<QStringList> tableEmbedShownRows(const EmbedPresenter* presenter);
/// The message a table embed's error box shows (empty for other views).
[[nodiscard]] QString tableEmbedErrorMessage(const EmbedPresenter* presenter);

/// Where a table's body is scrolled to, in the embed's own coordinates.
struct TableScrollState {
    double offset = 0;         // how far the body is scrolled sideways
    double contentWidth = 0;   // the width of all columns (at least the view's)
    double viewWidth = 0;      // the embed's width
    QRectF thumb;              // the scroll bar's thumb; empty when nothing overflows
    bool copyHovered = false;  // the pointer is over the copy button
};
/// The scroll state of a table embed's view (none for other views).
[[nodiscard]] std::optional<TableScrollState> tableEmbedScroll(const EmbedPresenter* presenter);
}  // namespace vorlen::editor
