#pragma once

#include "editor/ui/embed_presenter.h"

#include <memory>

namespace vorlen::editor {

class EmbedObjectHandler;

/// Installs the views of the divider, tag, mention, table, LaTeX and math-formula embeds.
void registerStructuredEmbeds(EmbedObjectHandler& handler);
/// The fallback view of an embed of unknown kind: a grey chip naming the kind; never fails.
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeUnknownEmbed(const QJsonObject& embed,
                                                               EmbedEnvironment& env);

/// The tag name a chip label stands for: the label after its first "#", or the whole label
/// when it has no "#" or its only "#" is the last character.
[[nodiscard]] QString tagNameOfLabel(const QString& label);
/// The label size a tag or mention view was last measured with, in pixels (0 for other views).
[[nodiscard]] double chipEmbedFontSize(const EmbedPresenter* presenter);

}  // namespace vorlen::editor
