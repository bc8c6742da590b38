/*
 * Holds the conversions of three unrelated small models: the content check result read from and
 * written to JSON, the sign-in parameters, and a table giving the title and icon of a list filter.
 * They share no state.
 */
#include "models/small_models.h"

#include "foundation/json_util.h"
#include "models/model_json.h"
#include "models/model_log.h"

namespace vorlen {

using model_json::orNull;

AuthenticateViolationsBean AuthenticateViolationsBean::toModel(const QJsonValue& value) {
    AuthenticateViolationsBean b;
    // A value that is not an object becomes an empty one, so the result has every field unset.
    const QJsonObject o = value.toObject();
    // The row order is the reading order and decides which fields survive a value of the wrong
    // kind. The pointers lead into the local result, which the loop fills in place.
    const std::pair<const char*, std::optional<QString>*> keys[] = {
        {"type", &b.type},
        {"word", &b.word},
        {"image_name", &b.imageName},
        {"sensitive_tips", &b.sensitiveTips},
        {"message", &b.message},
    };
    for (const auto& [key, field] : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        // Missing and null keys are skipped and do not end the reading.
        if (v.isUndefined() || v.isNull()) {
            continue;
        }
        if (!v.isString()) {
            qCDebug(lcModels) << "content check result:" << key << "is" << json::kindName(v);
            // With a number under "image_name", type and word are kept, while the tips and message
            // stay unset even if they are valid texts.
            break;
        }
        *field = v.toString();
    }
    return b;
}

QJsonObject AuthenticateViolationsBean::toJson() const {
    return QJsonObject{
        {QStringLiteral("type"), orNull(type)},
        {QStringLiteral("word"), orNull(word)},
        {QStringLiteral("image_name"), orNull(imageName)},
        {QStringLiteral("sensitive_tips"), orNull(sensitiveTips)},
        {QStringLiteral("message"), orNull(message)},
    };
}

QJsonObject LoginParamsModel::toParams() const {
    // QJsonObject keeps its keys sorted, so the order written here does not matter; "Source" comes
    // first because capitals sort before small letters.
    return QJsonObject{
        {QStringLiteral("Source"), source},        {QStringLiteral("dpi"), dpi},
        {QStringLiteral("os_version"), osVersion}, {QStringLiteral("phone"), phone},
        {QStringLiteral("sms_code"), smsCode},
    };
}

std::optional<ConetentMenuMeta> ConetentMenuMeta::forPosition(int position) {
    struct Entry {
        int position;
        const char* title;
        const char* icon;
    };
    // Rows are matched by their position number, not their index, so the gap between 8 and 12
    // needs no filler rows.
    static const Entry entries[] = {
        {0, "全部", "assets/svg/ic_menu.svg"},
        {1, "收藏", "assets/svg/ic_favor.svg"},
        {2, "待办", "assets/svg/ic_backlog.svg"},
        {3, "文本", "assets/svg/menu/ic_text.svg"},
        {4, "图片与视频", "assets/svg/menu/ic_imageViode.svg"},
        {5, "图片", "assets/svg/menu/ic_imageViode.svg"},
        {6, "视频", "assets/svg/menu/ic_video.svg"},
        {7, "文件", "assets/svg/ic_addFile.svg"},
        {8, "语音与录音", "assets/svg/ic_voice.svg"},
        {12, "位置", "assets/svg/menu/ic_location.svg"},
        {13, "链接", "assets/svg/menu/ic_link.svg"},
        {14, "图文混排", "assets/images/long_note/note.png"},
        {15, "全部", "assets/svg/ic_submenu_all.svg"},
    };
    for (const auto& e : entries) {
        if (e.position == position) {
            // The titles hold Chinese text and need UTF-8 decoding; the icon paths are plain
            // ASCII, for which Latin-1 is enough.
            return ConetentMenuMeta{position, QString::fromUtf8(e.title), QString::fromLatin1(e.icon)};
        }
    }
    return std::nullopt;
}

}  // namespace vorlen
