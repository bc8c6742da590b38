#pragma once

#include <QList>
#include <QStringList>

#include <functional>

#include "models/content_bean.h"
#include "models/tag_list.h"
#include "sync/socket_models.h"

namespace vorlen {

class SocketManagerUtil;

/// Sends this device's tag changes ("manager_tag", "update_tag", "delete_tag") on the sync
/// socket; each reply (200 accepted, anything else not) goes to the caller's callback.
class TagSendSync final {
public:
    using Reply = std::function<void(const TagList&, const SendResponseModel&)>;
    using NamesReply = std::function<void(const QStringList&, const SendResponseModel&)>;

    static TagSendSync& instance();
    explicit TagSendSync(SocketManagerUtil& socket) : _socket(socket) {}

    void addTagSend(const TagList& tag, const Reply& callback);
    void topTagSend(const TagList& tag, const Reply& callback);
    void renameTagSend(const TagList& tag, const Reply& callback, const QList<ContentBean>& notes);
    void deleteTagSend(const TagList& tag, const Reply& callback, const QList<ContentBean>& notes,
                       bool keepNotes);
    void batchDeleteTagSend(const QList<TagList>& tags, const NamesReply& callback,
                            const QList<ContentBean>& notes, bool keepNotes);
    void mergeTagSend(const QStringList& oldNames, const QString& newName, const NamesReply& callback,
                      const QList<ContentBean>& notes);

    /// The manage payload of a tag row.
    [[nodiscard]] static QJsonObject managePayload(const TagList& tag);
    /// "old_name" of a rename: the JSON list held in "original_name", or the whole text.
    [[nodiscard]] static QJsonArray oldNamesOf(const TagList& tag);
    [[nodiscard]] static QJsonArray blockContent(const QList<ContentBean>& notes);

private:
    void send(const QString& event, const QJsonObject& payload, const QString& logText, SocketCallback reply);

    SocketManagerUtil& _socket;
};

}  // namespace vorlen
