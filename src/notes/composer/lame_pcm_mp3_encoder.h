#pragma once

#include <QString>

#include "notes/composer/composer_ports.h"

namespace vorlen::notes {

/// Raw 16-bit little-endian PCM to MP3 with LAME on a worker thread: 16000 Hz, 32 kbit/s, one
/// channel. The MP3 goes to "pcm_encode" under `tempFolder`, named after the input; a failed or
/// cancelled run removes it.
class LamePcmMp3Encoder final : public PcmMp3Encoder {
public:
    explicit LamePcmMp3Encoder(QString tempFolder);
    QCoro::Task<Outcome> encodeFile(QString pcmPath, std::function<bool()> cancelled,
                                    std::function<void(double)> progress) override;

    /// The encoding itself, on the calling thread; `cancelled` and `progress` are called on it.
    [[nodiscard]] static Outcome encodeSync(const QString& pcmPath, const QString& mp3Path,
                                            const std::function<bool()>& cancelled,
                                            const std::function<void(double)>& progress);

private:
    QString _tempFolder;
};

}  // namespace vorlen::notes
