#pragma once

#include <QByteArray>
#include <QStringView>

namespace vorlen::editor {

/// Appends `s` as a JSON string literal in UTF-8 (for JSON text written by hand and read back
/// with Qt's reader, which builds nested values far quicker than appending them one by one).
/// False for a lone surrogate, which UTF-8 cannot carry; `out` is then left as it was.
bool appendJsonString(QByteArray& out, QStringView s);

/// The longest JSON text `writeJsonString` writes for `units` UTF-16 code units.
constexpr qsizetype jsonStringRoom(qsizetype units) {
    return 2 + 6 * units;
}

/// Writes `s` as a JSON string literal in UTF-8 at `p`, which has room for
/// `jsonStringRoom(s.size())` bytes: the end of what was written, or nullptr for a lone surrogate.
char* writeJsonString(char* p, QStringView s);

}  // namespace vorlen::editor
