// Voice playback from the list: one note marked playing, its remaining time on the card.
#include <algorithm>

#include "editor/media_hosts.h"
#include "foundation/date_format_util.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

// The first attachment's id is the key when it has one, else the note's unique id. The same key
// goes to the player and is matched against the ids it reports back.
QString ContentController::audioIdOf(const ContentBean& note) {
    if (note.attachment && !note.attachment->isEmpty()) {
        const auto& id = note.attachment->first().id;
        if (id && !id->isEmpty()) {
            return *id;
        }
    }
    return note.unique_id.value_or(QString());
}

// The list and `_playingNote` hold separate copies of a note, so both are changed. `keepPlayState`
// reads the flag from `_playingNote` and would otherwise put an outdated mark on notes loaded
// later.
void ContentController::markPlaying(const ContentBean& note, bool playing) {
    const QString id = audioIdOf(note);
    for (ContentBean& shown : _contentList) {
        if (audioIdOf(shown) == id) {
            shown.isPlay = playing;
        }
    }
    if (_playingNote && audioIdOf(*_playingNote) == id) {
        _playingNote->isPlay = playing;
    }
    update({note.unique_id.value_or(QString())});
}

// Only ever sets the flag: a note just read in gets its mark back if its audio is the one playing,
// and is otherwise left as it came.
void ContentController::keepPlayState(ContentBean& note) const {
    if (_playingNote && _playingNote->isPlay && audioIdOf(note) == audioIdOf(*_playingNote)) {
        note.isPlay = true;
    }
}

void ContentController::keepPlayState(QList<ContentBean>& notes) const {
    for (ContentBean& note : notes) {
        keepPlayState(note);
    }
}

void ContentController::setPlayingSeconds(qint64 seconds) {
    _playingSeconds = seconds;
    _playingTime = seconds > 0 ? DateFormatUtil::formatSeconds(seconds) : QStringLiteral("00:00:00");
}

// The note is taken by value, so the coroutine keeps its own copy while the list may change during
// the wait for the URL.
QCoro::Task<> ContentController::playVoice(ContentBean note, int) {
    if ((_deps.batchMode && _deps.batchMode()) || !_deps.audio || !note.attachment ||
        note.attachment->isEmpty()) {
        co_return;
    }
    const QString id = audioIdOf(note);
    if (_playingNote && audioIdOf(*_playingNote) != id && _playingNote->isPlay) {
        markPlaying(*_playingNote, false);
    }
    // A press on the audio already playing pauses it and ends here; in any other state, paused
    // included, the audio is handed to the player again.
    const std::optional<editor::AudioPlayInfo> info = _deps.audio->audioInfo(id);
    if (info && info->state == editor::AudioPlayState::playing) {
        _deps.audio->pause();
        markPlaying(note, false);
        co_return;
    }
    const Media media = note.attachment->first();
    QString url;
    if (media.sourceType == 3) {
        url = media.iframeContent ? media.iframeContent->masterUrl.value_or(QString()) : QString();
    } else if (_deps.signUrl) {
        QPointer<ContentController> self(this);
        const std::optional<QString> signed_ = co_await _deps.signUrl(media.path.value_or(QString()));
        // The controller may be destroyed during the wait, so no member is touched before this
        // check.
        if (!self) {
            co_return;
        }
        url = signed_.value_or(QString());
    }
    // Set before `markPlaying`, which then raises the flag on this copy too.
    _playingNote = note;
    markPlaying(note, true);
    setPlayingSeconds(media.duration.value_or(0));
    _deps.audio->playWithMeta(id, note.type.value_or(QString()), media, url);
    update({note.unique_id.value_or(QString())});
}

void ContentController::onAudioStateChanged(const editor::AudioPlayInfo& info) {
    std::optional<ContentBean> note;
    for (const ContentBean& shown : _contentList) {
        if (audioIdOf(shown) == info.audioId) {
            note = shown;
            break;
        }
    }
    // The note may have left the list while its audio plays on; the remembered copy then stands
    // in.
    if (!note) {
        note = _playingNote;
    }
    const bool playing = info.state == editor::AudioPlayState::playing;
    if (playing) {
        // The old note's mark is cleared before `_playingNote` is replaced, while its id is still
        // known.
        if (_playingNote && audioIdOf(*_playingNote) != info.audioId) {
            markPlaying(*_playingNote, false);
        }
        if (note) {
            _playingNote = note;
        }
    }
    if (!note || audioIdOf(*note) != info.audioId) {
        return;
    }
    // There is one remaining time for the whole page, so a late report about another audio must
    // not overwrite it.
    const bool ownsTime = _playingNote && audioIdOf(*_playingNote) == info.audioId;
    if (playing || info.state == editor::AudioPlayState::paused) {
        if (ownsTime) {
            // Duration 90 with progress 30 leaves 60, and progress 95 gives 0. The inner max keeps
            // the upper bound from falling below the lower one, which `std::clamp` requires.
            setPlayingSeconds(
                std::clamp<qint64>(info.duration - info.progress, 0, std::max<qint64>(info.duration, 0)));
        }
        markPlaying(*note, playing);
    } else {
        if (ownsTime) {
            setPlayingSeconds(0);
        }
        markPlaying(*note, false);
    }
}

}  // namespace vorlen::notes
