#pragma once

#include <QColor>

namespace vorlen::editor {

class MirrorStyle;

/// The look of official documents, in their editor and in their read-only display: Song body
/// text of 16 px at a line height of 1.9, a centred 26 px title and two heading levels, only
/// bold and italic inline. The Windows families it names are mapped once to the installed CJK
/// families (font substitutions), so the text keeps its kind of face on any system.
[[nodiscard]] const MirrorStyle& governmentDocumentStyles();
/// The colour of the placeholder of an empty official document.
[[nodiscard]] QColor governmentDocumentPlaceholderColor();

}  // namespace vorlen::editor
