#pragma once

#include <memory>
#include <utility>

#include "notes/content_controller.h"

namespace vorlen::notes {

/// The notes page controller of the window's page registry: the one registered, else a new one
/// made from `deps` and registered. Whichever comes first (the notes page or the folder list)
/// creates it.
template <class Registry>
ContentController& findOrCreateContentController(Registry& registry, ContentControllerDeps deps) {
    if (auto* existing = registry.template find<ContentController>()) {
        return *existing;
    }
    return registry.put(std::make_unique<ContentController>(std::move(deps)));
}

}  // namespace vorlen::notes
