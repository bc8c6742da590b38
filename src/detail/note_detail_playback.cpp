// The note's audio in the detail view: play, pause, resume, speed and the seeks, on the window's
// shared player; the reload of the transcript.
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "detail/note_detail_logic.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"

namespace vorlen::detail {
namespace {

// Restarted by each seekToProgress call, so a drag reporting many positions ends in one
// performSeek with the last of them.
constexpr qint64 kSeekDebounceMs = 300;
constexpr qint64 kRefreshPauseMs = 2000;

// A plain path such as /tmp/a.mp3 has an empty scheme and is refused, as is a file: address.
bool isWebAddress(const QString& address) {
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// An empty string stands for missing iframe content and for a missing master URL alike, so
// playAddress has one case to test.
QString masterUrlOf(const Media& media) {
    return media.iframeContent ? media.iframeContent->masterUrl.value_or(QString()) : QString();
}

}  // namespace

// The player serves the whole window, so its state is asked for by this note's file id; no entry
// for the id counts as not paused.
bool NoteDetailLogic::isAudioPaused() const {
    if (!hasAudio() || !_deps.audio) {
        return false;
    }
    const auto info = _deps.audio->audioInfo(firstFileId());
    return info && info->state == editor::AudioPlayState::paused;
}

// Yields nullopt both when the view went away and when there is no usable address, so callers
// check self first to tell the two apart. It reads the first attachment unchecked; both callers
// test hasAudio() beforehand.
QCoro::Task<std::optional<QString>> NoteDetailLogic::playAddress() {
    const Media media = _note->attachment->first();
    QString address;
    // Source type 3 brings its address in the iframe content; other types need their path signed
    // first. With no signer or no path the address stays empty and is turned down below.
    if (media.sourceType == 3) {
        address = masterUrlOf(media);
    } else if (_deps.signUrl && !media.path.value_or(QString()).isEmpty()) {
        QPointer<NoteDetailLogic> self(this);
        auto signing = _deps.signUrl(media.path.value_or(QString()));
        const std::optional<QString> signedAddress = co_await signing;
        // The view may be destroyed while the signing is awaited, so self is tested before any
        // member is used again.
        if (!self || self->_disposed) {
            co_return std::nullopt;
        }
        address = signedAddress.value_or(QString());
    }
    // Only a web address goes to the player: anything else could name a file of this machine.
    if (address.isEmpty() || !isWebAddress(address)) {
        LogUtils::e(QStringLiteral("播放音频失败: 没有可播放的地址 ") + firstFileId());
        co_return std::nullopt;
    }
    co_return address;
}

// Playing turns to pause and paused resumes in place; in any other state an address is resolved
// and the audio started.
QCoro::Task<> NoteDetailLogic::togglePlayPause() {
    if (!hasAudio() || !_deps.audio) {
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    if (_deps.transport) {
        // The rate is read back from the transport, which may have changed since this view last
        // set it, and announced before anything plays.
        _playbackSpeed = _deps.transport->rate();
    }
    Q_EMIT playbackSpeedChanged(_playbackSpeed);
    const QString id = firstFileId();
    const auto info = _deps.audio->audioInfo(id);
    if (info && info->state == editor::AudioPlayState::playing) {
        _deps.audio->pause();
        co_return;
    }
    // Without a transport there is nothing to resume with, so a paused note goes on to a new start
    // below.
    if (info && info->state == editor::AudioPlayState::paused && _deps.transport) {
        _deps.transport->resumePlayback();
        co_return;
    }
    auto resolving = playAddress();
    const std::optional<QString> address = co_await resolving;
    if (!self || self->_disposed || !address || !_deps.audio) {
        co_return;
    }
    _deps.audio->playWithMeta(id, _note->type.value_or(QString()), _note->attachment->first(), *address);
    if (_deps.transport) {
        _deps.transport->setRate(_playbackSpeed);
    }
}

// The speed is kept even without a transport; performSeek applies the kept value when it starts
// playback.
void NoteDetailLogic::setPlaybackSpeed(double speed) {
    _playbackSpeed = speed;
    if (_deps.transport) {
        _deps.transport->setRate(speed);
    }
    Q_EMIT playbackSpeedChanged(speed);
}

void NoteDetailLogic::playFromTimestamp(qint64 seconds) {
    if (hasAudio()) {
        seekToSecond(seconds);
    }
}

// Turns seconds into a fraction so that this seek shares the debounce: 90 s of 600 s becomes 0.15,
// which performSeek turns back into 90. The guard also keeps the division from a zero duration.
void NoteDetailLogic::seekToSecond(qint64 seconds) {
    if (_audioDuration <= 0) {
        return;
    }
    seekToProgress(static_cast<double>(std::clamp<qint64>(seconds, 0, _audioDuration)) /
                   static_cast<double>(_audioDuration));
}

void NoteDetailLogic::seekToProgress(double fraction) {
    _seekFraction = std::clamp(fraction, 0.0, 1.0);
    if (_seekTimer) {
        clock().cancel(*_seekTimer);
    }
    QPointer<NoteDetailLogic> self(this);
    _seekTimer = clock().schedule(kSeekDebounceMs, this, [self] {
        if (!self || self->_disposed) {
            return;
        }
        // The timer has fired, so its handle is dropped first; a later seekToProgress then has no
        // spent timer to cancel.
        self->_seekTimer.reset();
        (void)self->performSeek(self->_seekFraction);
    });
}

QCoro::Task<> NoteDetailLogic::performSeek(double fraction) {
    if (!hasAudio() || _audioDuration <= 0 || !_deps.audio || !_deps.transport) {
        co_return;
    }
    QPointer<NoteDetailLogic> self(this);
    // Rounded to whole seconds: 0.3333 of 600 s is 199.98, so the target is 200.
    const qint64 target = std::llround(static_cast<double>(_audioDuration) * fraction);
    const QString id = firstFileId();
    const auto info = _deps.audio->audioInfo(id);
    LogUtils::i(QStringLiteral("拖拽进度条: %1 s (%2%)").arg(target).arg(std::lround(fraction * 100)));
    // Audio already loaded, playing or paused, is only moved; otherwise it has to be started at
    // the target.
    if (info &&
        (info->state == editor::AudioPlayState::playing || info->state == editor::AudioPlayState::paused)) {
        _deps.transport->seekTo(target);
        co_return;
    }
    auto resolving = playAddress();
    const std::optional<QString> address = co_await resolving;
    if (!self || self->_disposed || !_deps.transport) {
        co_return;
    }
    // Reached only while the view is alive, so the toast reports a missing address and not a
    // closed view.
    if (!address) {
        ToastUtil::showWaringToast(QStringLiteral("跳转失败，请重试"));
        co_return;
    }
    // Set before playFrom, so code that runs from within that call already sees the target.
    _pendingSeek = target;
    _deps.transport->playFrom(id, _note->type.value_or(QString()), _note->attachment->first(), *address,
                              target);
    _deps.transport->setRate(_playbackSpeed);
}

void NoteDetailLogic::seekRelativeSeconds(qint64 delta) {
    if (!hasAudio() || isDownloading() || _audioDuration <= 0) {
        return;
    }
    // A seek still waiting is dropped: the jump counts from the current play position, not from
    // the pending one.
    if (_seekTimer) {
        clock().cancel(*_seekTimer);
        _seekTimer.reset();
    }
    // Held inside the recording: at 5 s a jump of -15 gives 0, and at 595 s of 600 a jump of +15
    // gives 600.
    const qint64 target = std::clamp<qint64>(_playSeconds + delta, 0, _audioDuration);
    LogUtils::i(QStringLiteral("相对跳转: %1 -> %2 s").arg(delta).arg(target));
    seekToSecond(target);
}

void NoteDetailLogic::setCurrentPlaySeconds(qint64 seconds) {
    if (_playSeconds != seconds) {
        _playSeconds = seconds;
        Q_EMIT playStateChanged();
    }
}

QCoro::Task<> NoteDetailLogic::refreshTranscriptData() {
    QPointer<NoteDetailLogic> self(this);
    co_await sleepFor(clock(), kRefreshPauseMs, this);
    // The note is tested only after the pause, since it can change or go while the coroutine
    // sleeps.
    if (!self || self->_disposed || !_note) {
        co_return;
    }
    const bool embedded =
        _note->attachment && !_note->attachment->isEmpty() && _note->attachment->first().embeddingStatus == 2;
    const bool linked = _summaryType == SummaryType::audioLink || _summaryType == SummaryType::videoLink;
    // Tested first, so an image note loads its image data even when its attachment has embedding
    // status 2.
    if (_summaryType == SummaryType::imageLink) {
        auto loading = loadImageData();
        co_await loading;
    } else if (linked || embedded) {
        auto loading = loadVideoDetail();
        co_await loading;
    } else {
        auto loading = loadTranscriptData(false);
        co_await loading;
    }
}

}  // namespace vorlen::detail
