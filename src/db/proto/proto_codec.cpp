/*
 * Converts protobuf messages to bytes or JSON and parses them back. Decoding ends in parseInto,
 * which applies the size and nesting limits, so a caller gets either a whole message or an empty
 * optional, never a half-filled one. Encoding applies no limits.
 */
#include "db/proto/proto_codec.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/json_util.h>

#include <QJsonDocument>

namespace vorlen::db {

bool ProtoCodec::parseInto(google::protobuf::MessageLite& m, const QByteArray& bytes, int inputLimit) {
    if (bytes.size() > inputLimit) {
        return false;
    }
    google::protobuf::io::ArrayInputStream raw(bytes.constData(), static_cast<int>(bytes.size()));
    google::protobuf::io::CodedInputStream in(&raw);
    // The length check above also ensures that the cast to int fits. The recursion limit makes
    // deeply nested input fail instead of using up the stack.
    in.SetTotalBytesLimit(inputLimit);
    in.SetRecursionLimit(kRecursionLimit);
    // A merge can also stop without error at a stray end-group tag; the second test refuses input
    // that ended that way.
    return m.MergeFromCodedStream(&in) && in.ConsumedEntireMessage();
}

std::optional<folder::FolderList> ProtoCodec::decodeFolderResponse(const QByteArray& bytes) {
    const auto response = fromBuffer<response::Response>(bytes);
    if (!response) {
        return std::nullopt;
    }
    // The list is serialized inside the data field, hence the second parse. Empty data gives an
    // empty list, not a failure.
    const std::string& data = response->data();
    return fromBuffer<folder::FolderList>(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
}

QByteArray ProtoCodec::encodeRequest(const QString& requestId, const QString& event, const QString& request,
                                     const QByteArray& data) {
    websocket::Request r;
    r.set_request_id(requestId.toStdString());
    r.set_event(event.toStdString());
    r.set_request(request.toStdString());
    r.set_data(data.constData(), static_cast<size_t>(data.size()));
    return toBuffer(r);
}

QByteArray ProtoCodec::toBuffer(const google::protobuf::MessageLite& message) {
    const std::string out = message.SerializeAsString();
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QJsonObject ProtoCodec::toJson(const google::protobuf::Message& message) {
    google::protobuf::util::JsonPrintOptions options;
    options.preserve_proto_field_names = true;
    options.always_print_primitive_fields = false;
    std::string text;
    if (!google::protobuf::util::MessageToJsonString(message, &text, options).ok()) {
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

}  // namespace vorlen::db
