/*
 * Reads an embedded player's description and writes it in two forms. toJson() mirrors the keys
 * that fromJson() reads, while toExtractJson() gives numbers as texts and renames one key. Both
 * leave unset keys out instead of writing null.
 */
#include "models/res_iframe_content_model.h"

namespace vorlen {

namespace {

std::optional<double> decimal(const json::Reader& r, const QString& key) {
    // An absent key leaves the field unset. No mismatch is recorded in r here, so a bad width does
    // not fail the model the way a bad title does.
    if (!r.has(key)) {
        return std::nullopt;
    }
    return json::realNumber(r.object().value(key));
}

}  // namespace

ReadResult<ResIframeContentModel> ResIframeContentModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    ResIframeContentModel m;
    m.title = r.strictString(QStringLiteral("title"));
    m.width = decimal(r, QStringLiteral("width"));
    m.height = decimal(r, QStringLiteral("height"));
    m.playUrl = r.strictString(QStringLiteral("play_url"));
    // No fallback is given, so a missing share type stays unset and isLocalWeb() does not mistake
    // it for a number.
    m.shareType = r.lenientInt(QStringLiteral("share_type"));
    m.masterUrl = r.strictString(QStringLiteral("master_url"));
    return model_read::finish(r, std::move(m));
}

QJsonObject ResIframeContentModel::toJson() const {
    QJsonObject o;
    if (title) {
        o.insert(QStringLiteral("title"), *title);
    }
    if (width) {
        o.insert(QStringLiteral("width"), *width);
    }
    if (height) {
        o.insert(QStringLiteral("height"), *height);
    }
    if (playUrl) {
        o.insert(QStringLiteral("play_url"), *playUrl);
    }
    if (shareType) {
        o.insert(QStringLiteral("share_type"), *shareType);
    }
    if (masterUrl) {
        o.insert(QStringLiteral("master_url"), *masterUrl);
    }
    return o;
}

// A share type of 1 becomes "1", the title is dropped and masterUrl goes out as "video_url".
// fromJson() does not read that key, so this form cannot restore the model.
QJsonObject ResIframeContentModel::toExtractJson() const {
    QJsonObject o;
    if (width) {
        o.insert(QStringLiteral("width"), json::realText(*width));
    }
    if (height) {
        o.insert(QStringLiteral("height"), json::realText(*height));
    }
    if (playUrl) {
        o.insert(QStringLiteral("play_url"), *playUrl);
    }
    if (masterUrl) {
        o.insert(QStringLiteral("video_url"), *masterUrl);
    }
    if (shareType) {
        o.insert(QStringLiteral("share_type"), QString::number(*shareType));
    }
    return o;
}

bool ResIframeContentModel::isLocalWeb() const {
    // Either condition is enough: share type 2 with a non-empty master URL still gives true. An
    // unset share type compares unequal to 1.
    return shareType == 1 || (masterUrl && !masterUrl->isEmpty());
}

}  // namespace vorlen
