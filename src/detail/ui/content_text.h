#pragma once

#include <QString>

#include "models/content_item.h"

namespace vorlen::detail::ui {

/// The readable text of content items: the text runs as they stand, embeds left out.
[[nodiscard]] QString plainTextOf(const ContentList& items);

}  // namespace vorlen::detail::ui
