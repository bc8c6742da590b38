#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorlen::controls {

/// The eleven skins the program knows before the server's list arrives, as the server's JSON.
/// Pictures and thumbnails are addressed under `staticHost` + "/app/skin/".
[[nodiscard]] QList<QJsonObject> builtinSkinMaps(const QString& staticHost);

}  // namespace vorlen::controls
