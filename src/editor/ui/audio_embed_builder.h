#pragma once

#include "editor/ui/media_block_presenter.h"

#include <QJsonObject>

#include <memory>

namespace vorlen::editor {

class AudioRowState;

/// The audio block of an embed (its "styled-audio" entry): the play row with its time and the
/// upload ring laid over it; an empty box when the data cannot be read.
[[nodiscard]] std::unique_ptr<EmbedPresenter> makeAudioRowPresenter(const QJsonObject& embed,
                                                                    EmbedEnvironment& env,
                                                                    const MediaEmbedServices& services);

/// The state an audio row shows, or null for other views.
[[nodiscard]] AudioRowState* audioRowStateOf(EmbedPresenter* presenter);

}  // namespace vorlen::editor
