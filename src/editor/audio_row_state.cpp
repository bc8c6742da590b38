/*
 * Keeps the state of one audio row, whose source depends on the window. In window 0 it is read
 * from the shared player's records; elsewhere a local countdown supplies it, and play and stop go
 * out as calls to the main window. A separate upload object drives the ring and, when done, hands
 * back the key that becomes the media's path. Changes from these sources end in one changed()
 * signal, after which a view reads the getters again.
 */
#include "editor/audio_row_state.h"

#include "editor/media_upload_state.h"
#include "foundation/clock.h"
#include "foundation/date_format_util.h"
#include "foundation/local_log.h"
#include "foundation/ulid.h"
#include "transfer/oss_token_manager.h"
#include "transfer/upload_manager.h"

#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace vorlen::editor {

namespace {

constexpr int kMainWindowId = 0;
constexpr qint64 kWebLinkSource = 3;

QString compactText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

// A negative duration becomes 0. tick() ends the countdown only at exactly 0, so a value below
// that would count down without end.
AudioCountdown::AudioCountdown(qint64 durationSeconds, QJsonObject mediaJson, QObject* parent)
    : QObject(parent), _media(std::move(mediaJson)), _duration(std::max<qint64>(0, durationSeconds)) {}

QString AudioCountdown::text() const {
    return DateFormatUtil::formatSeconds(secondsShown());
}

void AudioCountdown::toggle() {
    // A fresh id is made for each tap, so a stop call carries a different id from the play call
    // before it.
    const QString requestId = Ulid::generate();
    if (_playing) {
        stop();
        Q_EMIT windowCall(QStringLiteral("stopAudioEvent"),
                          compactText(QJsonObject{{QStringLiteral("requestId"), requestId}}));
        return;
    }
    Q_EMIT windowCall(QStringLiteral("playAudioEvent"),
                      compactText(QJsonObject{{QStringLiteral("requestId"), requestId},
                                              {QStringLiteral("media"), _media}}));
    _playing = true;
    _left = _duration;
    Q_EMIT changed();
    _timer = Clock::instance().schedule(1000, this, [this] { tick(); });
}

// Each timer is one-shot and sets up the next. A 3-second sound shows 3, 2, 1 and 0, and the
// countdown stops on the fourth tick.
void AudioCountdown::tick() {
    // The timer that led here has fired, so its id is dropped before stop() could try to cancel
    // it.
    _timer = 0;
    // 00:00 stays up for a whole second before the play icon returns.
    if (_left == 0) {
        stop();
        return;
    }
    --_left;
    Q_EMIT changed();
    _timer = Clock::instance().schedule(1000, this, [this] { tick(); });
}

// Can be called at rest: changed() goes out only if the countdown was running.
void AudioCountdown::stop() {
    if (_timer) {
        Clock::instance().cancel(_timer);
        _timer = 0;
    }
    if (_playing) {
        _playing = false;
        Q_EMIT changed();
    }
}

// _audioId and _audio are read from the members, as the parameters have been moved from by then.
// _media and _hosts must therefore stay declared ahead of them.
AudioRowState::AudioRowState(Media media, MediaHosts hosts, Upload upload, QObject* parent)
    : QObject(parent),
      _media(std::move(media)),
      _audioId(_media.id.value_or(QString())),
      _hosts(std::move(hosts)),
      _audio(_hosts.audio),
      _uploads(upload.uploads ? upload.uploads : &UploadManager::instance()),
      _localComplete(upload.localComplete),
      _readOnly(std::move(upload.readOnly)) {
    if (!isMainWindow()) {
        _countdown = new AudioCountdown(_media.duration.value_or(0), _media.toJson(), this);
        connect(_countdown, &AudioCountdown::changed, this, &AudioRowState::changed);
        connect(_countdown, &AudioCountdown::windowCall, this,
                [this](const QString& name, const QString& json) {
                    if (!_hosts.windowCalls) {
                        LogUtils::e(QStringLiteral("音频窗口调用无法发送: ") + name);
                        return;
                    }
                    _hosts.windowCalls->send(kMainWindowId, name, json);
                });
    } else if (!_audioId.isEmpty() && _audio) {
        connect(_audio, &AudioPlayback::audioStateChanged, this, &AudioRowState::onRecord);
        // Reads the player's present record at once, so a row built while its sound is already
        // playing does not wait for the next signal.
        _record = _audio->audioInfo(_audioId);
    }
    _upload = new MediaUploadState(_uploads, _audioId, _readOnly, this);
    _upload->setInLongNoteWindow([this] { return _hosts.longNote != nullptr; });
    connect(_upload, &MediaUploadState::changed, this, &AudioRowState::changed);
    connect(_upload, &MediaUploadState::uploaded, this, &AudioRowState::onUploaded);
    // Started last, with the signals already connected, so changes reported during init() reach
    // the row.
    _upload->init();
}

AudioRowState::~AudioRowState() = default;

void AudioRowState::onRecord(const AudioPlayInfo& info) {
    // The player is shared, so records of other sounds arrive here too.
    if (info.audioId != _audioId) {
        return;
    }
    _record = info;
    Q_EMIT changed();
}

bool AudioRowState::playing() const {
    if (_countdown) {
        return _countdown->playing();
    }
    return _record && _record->state == AudioPlayState::playing;
}

bool AudioRowState::loading() const {
    return !_countdown && _record && _record->state == AudioPlayState::loading;
}

qint64 AudioRowState::secondsShown() const {
    if (_countdown) {
        return _countdown->secondsShown();
    }
    // With a duration of 60 and a progress of 20 this gives 40; a progress of 75 is held at 0. A
    // paused record does not get here and shows the media's full duration.
    if (playing()) {
        const qint64 total = std::max<qint64>(0, _record->duration);
        return std::clamp<qint64>(total - _record->progress, 0, total);
    }
    return std::max<qint64>(0, _media.duration.value_or(0));
}

QString AudioRowState::timeText() const {
    return DateFormatUtil::formatSeconds(secondsShown());
}

void AudioRowState::tap() {
    if (_countdown) {
        _countdown->toggle();
        return;
    }
    if (!_audio) {
        LogUtils::e(QStringLiteral("音频播放器不可用，无法播放: ") + _audioId);
        return;
    }
    if (playing()) {
        _audio->pause();
        return;
    }
    playInMainWindow();  // runs on by itself; the row follows the player's records
}

QCoro::Task<> AudioRowState::playInMainWindow() {
    // The row may be destroyed during the wait for an address. What is needed across it is copied
    // into locals, the signing function included, and self is tested before members are used
    // again.
    const QPointer<AudioRowState> self(this);
    const Media media = _media;
    const QString audioId = _audioId;
    std::optional<QString> address;
    if (media.sourceType == kWebLinkSource) {
        // Taken from a web link: the embedded content's own address, never signed.
        if (media.iframeContent) {
            address = media.iframeContent->masterUrl;
        }
    } else {
        const QString key = media.path.value_or(QString());
        const auto sign = _hosts.signUrl;
        try {
            if (sign) {
                address = co_await sign(key);
            } else {
                address = co_await OssTokenManager::instance().getOssUrl(key);
            }
        } catch (const std::exception& e) {
            // A failed signing leaves the address empty, so the call ends at the empty-address
            // check below.
            LogUtils::e(QStringLiteral("音频地址签名失败: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!self) {
        co_return;
    }
    if (!address || address->isEmpty()) {
        LogUtils::e(QStringLiteral("音频播放地址为空: ") + audioId);
        co_return;
    }
    // The player was there at the tap but can vanish during the wait, so it is checked again.
    if (!_audio) {
        co_return;
    }
    _audio->playWithMeta(audioId, QStringLiteral("audio"), media, *address);
}

bool AudioRowState::showsUploadRing() const {
    return _localComplete && _upload->showsRing();
}

double AudioRowState::uploadRatio() const {
    return _upload->ratio();
}

// There may be no upload task, which counts as not running.
bool AudioRowState::uploadRunning() const {
    return _upload->task() && _upload->task()->status == UploadStatus::uploading;
}

void AudioRowState::uploadTap() {
    if (showsUploadRing()) {
        _upload->tap();
    }
}

// The media is updated first because the long note and the countdown are then given its new form.
// The countdown holds its own JSON copy, so without the refresh its next play call would send the
// old path.
void AudioRowState::onUploaded(const QString& objectKey) {
    _media.action = 1;
    _media.path = objectKey;
    if (_hosts.longNote) {
        _hosts.longNote->onUploaded(_media);
    }
    if (_countdown) {
        _countdown->setMediaJson(_media.toJson());
    }
    Q_EMIT changed();
}

}  // namespace vorlen::editor
