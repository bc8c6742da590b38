#pragma once

#include <QString>

namespace vorlen {

class TagSendSync;
struct TagList;

/// Replays every tag row whose change the server has not accepted yet ("sendState" 0, 3, 4):
/// all sends start at once; an accepted reply marks or removes the row, any other leaves it
/// for the next replay.
class TagOfflineSync final {
public:
    static TagOfflineSync& instance();
    explicit TagOfflineSync(TagSendSync& send) : _send(send) {}

    void syncTagOfflineData();

private:
    void replayRename(const TagList& tag, const QString& user);
    void replayDelete(const TagList& tag, const QString& user, bool keepNotes);

    TagSendSync& _send;
};

}  // namespace vorlen
