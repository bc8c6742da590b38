#pragma once

#include "sharing/share_link_controller.h"
#include "sharing/share_page_state.h"
#include "sharing/ui/share_card.h"

namespace vorlen::sharing {

/// What the share dialogs use of the window.
struct ShareServices {
    ShareLinkDeps link;
    SharePageDeps page;
    /// The card's pictures, video and file, and the skins' pictures.
    ShareCardMedia card;
};

}  // namespace vorlen::sharing
