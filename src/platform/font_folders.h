#pragma once

#include <QStringList>

namespace vorlen::platform {

/// The folders the system installs fonts in, most general first: Windows' "Fonts" under WINDIR
/// and the user's fonts under LOCALAPPDATA there; fontconfig's default folders here.
[[nodiscard]] QStringList systemFontFolders();

}  // namespace vorlen::platform
