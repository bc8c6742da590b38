/*
 * Reads and writes a note's skin choice; a mismatch in either number fails the read through
 * model_read::finish, and unset numbers are written as null.
 */
#include "models/note_content_skin.h"

namespace vorlen {

ReadResult<NoteContentSkin> NoteContentSkin::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    NoteContentSkin s;
    s.skinId = r.strictInt(QStringLiteral("skin_id"));
    s.mode = r.strictInt(QStringLiteral("mode"));
    return model_read::finish(r, std::move(s));
}

QJsonObject NoteContentSkin::toJson() const {
    return {{QStringLiteral("skin_id"), model_read::orNull(skinId)},
            {QStringLiteral("mode"), model_read::orNull(mode)}};
}

}  // namespace vorlen
