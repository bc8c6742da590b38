#pragma once

#include <functional>
#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"

namespace vorlen::writing {

/// Makes a generated note available locally before it is shown: a note the sync already stored
/// is used as it stands (never overwritten), else the snapshot is written.
class GeneratedNoteLocalSync final {
public:
    struct Ports {
        std::function<std::optional<ContentBean>(const QString& uniqueId)> findLocal;
        std::function<Result<void>(const ContentBean& note)> saveLocal;
        std::function<void(const ContentBean& note)> onAvailable;
    };

    /// The note now available; a failure for a snapshot without unique id or a failed write.
    [[nodiscard]] static Result<ContentBean> ensureAvailable(const ContentBean& snapshot, const Ports& ports);
};

}  // namespace vorlen::writing
