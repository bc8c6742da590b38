#pragma once

#include "platform/plugin_api/encodable_value.h"

#include <QVariant>

namespace vorlen::platform {

/// A codec value as a QVariant: strings as UTF-8 text, lists as QVariantList, byte lists as
/// QByteArray, maps as QVariantMap (a key that is not a string is keyed by its text form).
[[nodiscard]] QVariant toVariant(const plugin::EncodableValue& value);

}  // namespace vorlen::platform
