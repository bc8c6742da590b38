#pragma once

#include "editor/ui/media_block_presenter.h"

#include <memory>

namespace vorlen::editor {

/// The video block: the cover (the local cover file, else the storage's frame at one second)
/// with the transfer overlay and its play button over it. Null when the video has no name to
/// name its cover after (the caller shows an empty box).
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeVideoPresenter(Media media, EmbedEnvironment& env,
                                                                 const MediaEmbedServices& services);

/// The block's width and aspect: the video's width (200 when unknown, at most 320) and
/// width / height when both are known (a height of 0 counts as unknown), else 1.
struct VideoBlockSize {
    double width = 200;
    double aspect = 1;
};
[[nodiscard]] VideoBlockSize videoBlockSize(std::optional<qint64> width, std::optional<qint64> height);

/// Where the cover of a video stands locally, relative to the user's data folder: the cache
/// file of "<name without extension>.jpg" under "video".
[[nodiscard]] QString videoCoverRelativePath(const Media& video);

}  // namespace vorlen::editor
