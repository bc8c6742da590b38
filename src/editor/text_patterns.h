#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace vorlen::editor {

/// The ECMAScript white-space class (\s): ASCII blanks, U+00A0, U+1680, U+2000-U+200A, U+2028,
/// U+2029, U+202F, U+205F, U+3000 and U+FEFF.
[[nodiscard]] bool isJsWhitespace(QChar c);

/// The same class spelled out for QRegularExpression, without brackets (use as "[" + kWs + "]").
extern const QString kWs;

/// Tag runs ("#[^\s#]+") in `text`: (start, length) pairs in order.
[[nodiscard]] QList<QPair<int, int>> tagRuns(QStringView text);

/// Removes U+200B-U+200D and U+FEFF.
[[nodiscard]] QString removeZeroWidth(const QString& text);

/// Whether `needle` occurs in `text`, found from the places of its first character (a vectorised
/// character search): quicker than the general search for a short needle in a long text.
[[nodiscard]] bool containsText(QStringView text, QStringView needle);

/// A copy of `pattern` with every "\s" (outside a character class or inside one) replaced by the
/// ECMAScript white-space class, so patterns read as written.
[[nodiscard]] QString jsPattern(const QString& pattern);

}  // namespace vorlen::editor
