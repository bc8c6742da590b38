#include "platform/host_channel.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QVariantMap>

namespace vorlen {

namespace {

// The machine id, read bounded, first line only.
QString machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(file.read(128)).section(QLatin1Char('\n'), 0, 0).trimmed();
            if (!id.isEmpty()) {
                return id;
            }
        }
    }
    return {};
}

// This computer's id for one home folder (where the data folder lives): every user and every
// second program with a home of its own on one machine shares the machine id, yet each is a
// device of its own to the server. Stable while the machine and the home stay the same.
QString installId() {
    const QString machine = machineId();
    if (machine.isEmpty()) {
        return {};
    }
    const QByteArray seed = machine.toLatin1() + '\n' + QDir::homePath().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(32));
}

}  // namespace

HostChannel::HostChannel(QObject* parent) : QObject(parent) {}

HostChannel::~HostChannel() = default;

std::optional<QVariant> HostChannel::sendNativeData(const QString& method, const QVariant& argument) {
    Q_UNUSED(argument);
    if (method == QStringLiteral("getMacAddress")) {
        return QVariant(installId());
    }
    if (method == QStringLiteral("getScreenSize")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            qWarning() << "host channel: no primary screen";
            return std::nullopt;
        }
        const QSize size = screen->size();
        return QVariant(
            QVariantMap{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}});
    }
    if (method == QStringLiteral("readFileFromClipboard")) {
        QStringList paths;
        const QMimeData* data =
            QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
        if (data && data->hasUrls()) {
            for (const QUrl& url : data->urls()) {
                if (url.isLocalFile()) {
                    paths << url.toLocalFile();
                }
            }
        }
        return QVariant(paths);
    }
    qCritical().noquote() << "host channel: method not implemented:" << method.left(64);
    return std::nullopt;
}

bool HostChannel::watchSessionLock() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    bool any = false;
    for (const char* service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        const QString iface = QString::fromLatin1(service);
        const QString path = QLatin1Char('/') + iface.mid(4).replace(QLatin1Char('.'), QLatin1Char('/'));
        any |= bus.connect(QString(), path, iface, QStringLiteral("ActiveChanged"), this,
                           SLOT(screenSaverActiveChanged(bool)));
    }
    return any;
}

void HostChannel::screenSaverActiveChanged(bool active) {
    if (active) {
        Q_EMIT onSessionLock();
    }
}

}  // namespace vorlen
