#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

namespace vorlen {
class DioManager;
}

namespace vorlen::controls {

/// Skin pictures by address, shared by every note that shows a skin: network addresses are
/// fetched once (without API headers), other names are assets in the program's "assets" folder.
class SkinPictureCache final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 64;

    explicit SkinPictureCache(DioManager* client = nullptr, QObject* parent = nullptr)
        : QObject(parent), _client(client) {}

    /// The picture when loaded; a null image while it loads or when it failed.
    [[nodiscard]] QImage picture(const QString& address);

Q_SIGNALS:
    void pictureReady(const QString& address);

private:
    void fetch(const QString& address);

    DioManager* _client;
    QHash<QString, QImage> _pictures;
    QSet<QString> _pending;
    QSet<QString> _failed;
};

}  // namespace vorlen::controls
