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
}  // namespace vorlen::editor
