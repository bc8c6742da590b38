/*
 * Reads the client switches through a json::Reader and returns a model only if the reader recorded
 * no error, while toJson writes the same two keys for storage.
 */
#include "foundation/config/system_config_model.h"

#include "foundation/json_util.h"

namespace vorlen {

std::optional<SystemConfigModel> SystemConfigModel::fromJson(const QJsonObject& o, QString* error) {
    json::Reader r(o);
    SystemConfigModel m;
    // Kept optional so that "not sent" stays distinct from a number such as 0.
    m.macAiAvParseSwitch = r.strictInt(QStringLiteral("mac_ai_av_parse_switch"));
    m.quillEditPrinterLimited =
        r.lenientInt(QStringLiteral("quill_edit_printer_limited"), kDefaultPrinterLimit);
    if (!r.ok()) {
        if (error) {
            *error = r.error()->message();
        }
        return std::nullopt;
    }
    return m;
}

QJsonObject SystemConfigModel::toJson() const {
    QJsonObject o;
    // An unset switch is written as null, not as a number that could pass for a real setting.
    o.insert(QStringLiteral("mac_ai_av_parse_switch"),
             macAiAvParseSwitch ? QJsonValue(*macAiAvParseSwitch) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("quill_edit_printer_limited"), quillEditPrinterLimited);
    return o;
}

}  // namespace vorlen
