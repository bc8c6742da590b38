/*
 * Routes a pasted picture to the panel open for a note through a map of guarded pointers, so a
 * destroyed panel simply yields false on delivery.
 */
#include "notes/composer/inline_edit/pasted_picture_targets.h"

#include "notes/composer/inline_edit/edit_content_controller.h"

namespace vorlen::notes {

void PastedPictureTargets::add(const QString& uniqueId, EditContentController* panel) {
    if (!uniqueId.isEmpty() && panel) {
        _panels.insert(uniqueId, panel);
    }
}

void PastedPictureTargets::remove(const QString& uniqueId, const EditContentController* panel) {
    const auto it = _panels.constFind(uniqueId);
    // A panel that closes late must not unregister the newer one that replaced it under the same
    // id.
    if (it != _panels.cend() && (it->isNull() || it->data() == panel)) {
        _panels.erase(it);
    }
}

bool PastedPictureTargets::deliver(const QString& uniqueId, const QString& path) const {
    const QPointer<EditContentController> panel = _panels.value(uniqueId);
    return panel && panel->copyImg(path);
}

}  // namespace vorlen::notes
