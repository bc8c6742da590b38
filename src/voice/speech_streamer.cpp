/*
 * Holds recorded audio in a time-ordered queue and hands it to the socket as protobuf frames. add
 * stamps a chunk and calls trySendAudioChunk, which drops stale chunks, tries to send one and
 * starts the drain timer if more than one is left; each timer tick then tries one more until the
 * queue is empty. _drainTimer is 0 when no tick is pending, which keeps a second timer from
 * starting.
 */
#include "voice/speech_streamer.h"

#include "foundation/local_log.h"
#include "models/model_creator.h"
#include "sync/socket_stream_manager_util.h"
#include "websocket.pb.h"

namespace vorlen {

SpeechStreamer::SpeechStreamer(SocketStreamManagerUtil& socket, Clock& clock, QObject* parent)
    : QObject(parent), _socket(socket), _clock(clock) {}

SpeechStreamer::~SpeechStreamer() {
    stopDrain();
}

bool SpeechStreamer::connected() const {
    return _socket.status() == SocketStatus::socketStatusConnected;
}

VoicePlugFlowModel SpeechStreamer::plugFlow(RealTimeTypeEnum action) const {
    VoicePlugFlowModel m;
    if (!_offline) {
        m.task = _task;
    }
    m.action = action;
    return m;
}

void SpeechStreamer::add(QByteArray bytes) {
    _queue.push_back(AudioChunk{ModelCreator::newId(), std::move(bytes), _clock.nowMs()});
    trySendAudioChunk();
}

void SpeechStreamer::trySendAudioChunk() {
    const qint64 now = _clock.nowMs();
    // Whole minutes are compared: an age of 359999 ms gives 5 and stays, 360000 ms gives 6 and
    // goes.
    while (!_queue.empty() && (now - _queue.front().timeMs) / 60000 > kMaxAgeMinutes) {
        _queue.pop_front();
    }
    if (_queue.empty()) {
        return;
    }
    sendAudioChunk();
    if (_queue.size() > 1 && _drainTimer == 0) {
        LogUtils::d(QStringLiteral("audio backlog: draining every 10 ms"));
        scheduleDrain();
    }
}

void SpeechStreamer::sendAudioChunk() {
    if (_queue.empty()) {
        return;
    }
    if (_offline) {
        _queue.pop_front();
        return;
    }
    if (!connected()) {
        return;
    }
    const AudioChunk& chunk = _queue.front();
    _socket.sendProtoMsg(SpeechProtocol::frame(plugFlow(RealTimeTypeEnum::plugFlow), chunk.bytes, chunk.id));
    _queue.pop_front();
    ++_sent;
}

// A tick re-arms itself while chunks remain, also with the socket down, when sendAudioChunk leaves
// the queue as it is.
void SpeechStreamer::scheduleDrain() {
    _drainTimer = _clock.schedule(kDrainMs, this, [this] {
        _drainTimer = 0;
        sendAudioChunk();
        if (!_queue.empty()) {
            scheduleDrain();
        }
    });
}

void SpeechStreamer::stopDrain() {
    if (_drainTimer != 0) {
        _clock.cancel(_drainTimer);
        _drainTimer = 0;
    }
}

void SpeechStreamer::sendClose() {
    if (!connected()) {
        return;
    }
    _socket.sendProtoMsg(SpeechProtocol::frame(plugFlow(RealTimeTypeEnum::close), QByteArray(), QString()));
}

}  // namespace vorlen
