/*
 * Chooses where recorded sound comes from and returns it as a factory. Builds other than test and
 * dev, or an empty file name, get the system's microphone; otherwise the factory plays the samples
 * that speechWav() extracts from the file. The samples are read on the factory's first call and
 * shared by later ones.
 */
#include "app/audio_input_choice.h"

#include <QFile>
#include <QtEndian>

#include <optional>

#include "foundation/local_log.h"
#include "platform/file_audio_input.h"
#include "platform/multimedia/system_audio.h"

namespace vorlen {
namespace {

/// The samples of a WAV file in the stream's own format (PCM, 16 kHz, one channel, 16 bits);
/// absent for anything else.
std::optional<QByteArray> speechWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    file.seek(0);
    // Walk the chunks: "fmt " must say PCM 16 kHz mono 16-bit before "data" counts.
    const QByteArray all = file.readAll();
    bool format = false;
    // Skips "RIFF", the length field and "WAVE", which take four bytes each.
    qsizetype at = 12;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
        at += 8;
        if (id == "fmt " && size >= 16 && at + 16 <= all.size()) {
            const char* f = all.constData() + at;
            format = qFromLittleEndian<quint16>(f) == 1 && qFromLittleEndian<quint16>(f + 2) == 1 &&
                     qFromLittleEndian<quint32>(f + 4) == 16000 && qFromLittleEndian<quint16>(f + 14) == 16;
        } else if (id == "data") {
            if (!format) {
                return std::nullopt;
            }
            // A data chunk that claims more bytes than the file holds gives what is there.
            return all.mid(at, std::min<qsizetype>(size, all.size() - at));
        }
        // Chunks are padded to an even length: a size of 5 advances by 6.
        at += qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

AudioInputFactory chooseAudioInput(AppEnvironment build, const QString& file) {
    const bool mayUseFile = build == AppEnvironment::test || build == AppEnvironment::dev;
    if (!mayUseFile || file.isEmpty()) {
        return [] { return makeSystemAudioInput(); };
    }
    // Read once, with the first recording, and told once.
    auto samples = std::make_shared<std::optional<std::optional<QByteArray>>>();
    return [samples, file]() -> std::unique_ptr<AudioInput> {
        if (!samples->has_value()) {
            *samples = speechWav(file);
            if (**samples) {
                LogUtils::i(QStringLiteral("microphone: the file %1 (%2 bytes of speech)")
                                .arg(file)
                                .arg((**samples)->size()));
            } else {
                LogUtils::w(
                    QStringLiteral("microphone: %1 is not a readable 16 kHz mono WAV; no device").arg(file));
            }
        }
        auto input = std::make_unique<FileAudioInput>(samples->value().value_or(QByteArray()));
        // An unusable file still gives an input object, but one that lists no devices.
        if (!samples->value()) {
            input->setDevices(QList<AudioInputDevice>{});
        }
        input->setSilenceAfterEnd(true);
        return input;
    };
}

}  // namespace vorlen
