/*
 * Turns a draft into a JSON call on the window channel, insert and update differing only in the
 * method name.
 */
#include "long_note/sub_window_draft_store.h"

#include "editor/media_hosts.h"
#include "foundation/ulid.h"
#include "long_note/long_note_protocol.h"

namespace vorlen::long_note {

bool SubWindowDraftStore::insert(const controls::NoteDraftModel& draft) {
    return send(method::kInsertDraft, draft);
}

bool SubWindowDraftStore::update(const controls::NoteDraftModel& draft) {
    return send(method::kUpdateDraft, draft);
}

bool SubWindowDraftStore::send(const QString& method, const controls::NoteDraftModel& draft) {
    if (!_calls) {
        return false;
    }
    // Each call gets a fresh id, so sending the same draft twice makes two requests.
    _calls->send(0, method,
                 jsonText(QJsonObject{{"requestId", Ulid::generate()}, {"draft", draft.toJson()}}));
    return true;
}

}  // namespace vorlen::long_note
