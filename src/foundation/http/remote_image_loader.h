#pragma once

#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vorlen {

class DioManager;

/// Reads a picture from a web address (an answer's icon, a download code) without API headers and
/// decodes it off the UI thread; the one place views get remote pictures from.
class RemoteImageLoader final {
public:
    RemoteImageLoader() = delete;

    /// Nothing when the address gives no readable picture.
    [[nodiscard]] static QCoro::Task<std::optional<QImage>> load(DioManager& client, const QString& url);
};

}  // namespace vorlen
