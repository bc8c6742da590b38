#pragma once

#include "editor/ui/embed_presenter.h"

#include <memory>

namespace vorlen::editor {

/// The source of a "latex-math" embed without its outer delimiters, each kind removed at most once.
[[nodiscard]] QString cleanLatexEmbedSource(const QString& source);
/// The view of a "latex-math" embed: the typeset formula, or the red monospace source.
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeLatexEmbed(const QString& source, EmbedEnvironment& env);

}  // namespace vorlen::editor

namespace vorlen::editor {
/// Whether a LaTeX embed's view shows its source because the formula did not parse.
[[nodiscard]] bool latexEmbedHasError(const EmbedPresenter* presenter);
}  // namespace vorlen::editor
