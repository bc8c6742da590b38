#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "folder.pb.h"
#include "response.pb.h"
#include "vl_block_list.pb.h"
#include "vl_user_tag.pb.h"
#include "websocket.pb.h"

namespace vorlen::db {

/// Decoding and encoding of the binary messages of the pulls and the stream socket, with the
/// input-size and nesting limits set explicitly, and their proto3 JSON form.
class ProtoCodec final {
public:
    static constexpr int kDefaultInputLimit = 64 * 1024 * 1024;
    static constexpr int kLargeInputLimit = 256 * 1024 * 1024;
    static constexpr int kRecursionLimit = 64;

    /// Merges `bytes` into an empty message; nothing when they do not parse within the limits.
    template <class Message>
    [[nodiscard]] static std::optional<Message> fromBuffer(const QByteArray& bytes,
                                                           int inputLimit = kDefaultInputLimit) {
        Message m;
        if (!parseInto(m, bytes, inputLimit)) {
            return std::nullopt;
        }
        return m;
    }

    [[nodiscard]] static std::optional<vl_block_list::VlBlockList> decodeBlockList(const QByteArray& bytes) {
        return fromBuffer<vl_block_list::VlBlockList>(bytes);
    }
    /// The notes page's reader of large pull pages.
    [[nodiscard]] static std::optional<vl_block_list::VlBlockList> decodeBlockListLarge(
        const QByteArray& bytes) {
        return fromBuffer<vl_block_list::VlBlockList>(bytes, kLargeInputLimit);
    }
    /// The folders inside a folder-pull Response; empty when it carries no data.
    [[nodiscard]] static std::optional<folder::FolderList> decodeFolderResponse(const QByteArray& bytes);

    [[nodiscard]] static QByteArray encodeRequest(const QString& requestId, const QString& event,
                                                  const QString& request, const QByteArray& data);
    [[nodiscard]] static QByteArray toBuffer(const google::protobuf::MessageLite& message);

    /// proto3 JSON form: field names as written, unset fields and empty lists absent, 64-bit
    /// numbers as decimal text, 32-bit numbers as numbers.
    [[nodiscard]] static QJsonObject toJson(const google::protobuf::Message& message);

private:
    static bool parseInto(google::protobuf::MessageLite& m, const QByteArray& bytes, int inputLimit);
};

}  // namespace vorlen::db
