#pragma once

#include "models/media.h"

#include <QString>

#include <optional>

namespace vorlen::controls::media_local_files {

/// The attachment's local copy in the user's `folder` ("file", "video", ...): one safe file
/// name made from the attachment's name (else its path) and its file id, never outside the
/// user's media folder.
[[nodiscard]] QString localCopyPath(const Media& media, const QString& folder);
/// A video's local copy as the players look for it: the path's last segment (after its last
/// backslash or slash) made safe, in the user's `folder`; none when it does not exist or would
/// lie outside the user's media folder.
[[nodiscard]] std::optional<QString> fileLocationPath(const QString& path, const QString& folder);
/// Whether `url` is an http or https address that the system may open.
[[nodiscard]] bool isWebAddress(const QString& url);

}  // namespace vorlen::controls::media_local_files
