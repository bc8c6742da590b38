/*
 * Builds the play callback for notes with an audio attachment. A press on a note that is playing
 * pauses the player; any other press runs a coroutine that finds an address and hands it to the
 * player with the note's key.
 */
#include "controls/media/audio_play_action.h"

#include "controls/media/preview_gallery.h"
#include "editor/media_hosts.h"

#include <QFileInfo>
#include <QPointer>

namespace vorlen::controls {

namespace {

// Everything is taken by value, so the coroutine's copies outlast the caller's note while the
// signing is awaited.
QCoro::Task<> start(QPointer<editor::AudioPlayback> audio,
                    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl, QString key,
                    QString type, Media media) {
    QString address;
    const QString local = media.locationPath.value_or(QString());
    const QString url = media.url.value_or(QString());
    // A local path only counts when the file exists; otherwise the web address is tried before the
    // object key, which needs a signing call.
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        address = local;
    } else if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"))) {
        address = url;
    } else if (signUrl && !media.path.value_or(QString()).isEmpty()) {
        const std::optional<QString> signedAddress = co_await signUrl(media.path.value_or(QString()));
        address = signedAddress.value_or(QString());
    }
    // The player can be destroyed while the signing is awaited, so it is checked again here.
    if (!audio || address.isEmpty()) {
        co_return;
    }
    audio->playWithMeta(key, type, media, address);
}

}  // namespace

std::function<void(const ContentBean&, qint64)> audioPlaybackAction(
    editor::AudioPlayback* audio, std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl) {
    QPointer<editor::AudioPlayback> player(audio);
    return [player, signUrl](const ContentBean& note, qint64) {
        if (!player || !note.attachment || note.attachment->isEmpty()) {
            return;
        }
        const QString key = preview_gallery::noteKey(note);
        const auto info = player->audioInfo(key);
        if (info && info->state == editor::AudioPlayState::playing) {
            player->pause();
            return;
        }
        QCoro::connect(start(player, signUrl, key, note.type.value_or(QString()), note.attachment->first()),
                       player.data(), [] {});
    };
}

}  // namespace vorlen::controls
