#pragma once

#include <QByteArray>
#include <QStringView>

namespace vorlen::editor {

/// Appends `s` as a JSON string literal in UTF-8 (for JSON text written by hand and read back
/// with Qt's reader, which builds nested values far quicker than appending them one by one).
/// False for a lone surrogate, which UTF-8 cannot carry; `out` is then left partly written.
bool appendJsonString(QByteArray& out, QStringView s);

}  // namespace vorlen::editor
