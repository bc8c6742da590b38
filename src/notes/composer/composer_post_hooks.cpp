#include "notes/composer/composer_post_hooks.h"

#include "notes/composer/content_bottom_controller.h"

namespace vorlen::notes {

void ComposerPostHooks::refreshContentList(ContentBean& note, UploadStatusType state) {
    if (_home) {
        _home->refreshContentList(note, state);
    }
}

bool shouldStopContentBottomVoiceInputOnPageChange(bool enableVoiceInput, const QString& tag, int newPage) {
    return enableVoiceInput && tag.isEmpty() && newPage != 0;
}

}  // namespace vorlen::notes
