#pragma once

#include <QString>

#include "notes/composer/composer_ports.h"

namespace vorlen {

/// A raw 16 kHz mono s16le file to MP3 through the live encoder, chunk by chunk, with progress
/// and a cancel check between chunks. The MP3 keeps the PCM file's base name, in a folder of
/// its own under "pcm_encode" so that two files of one name never overwrite each other; a
/// failed or cancelled run leaves nothing behind.
class PcmFileMp3Encoder final : public notes::PcmMp3Encoder {
public:
    static constexpr qint64 kChunkBytes = 64 * 1024;

    /// `tempFolder`: where "pcm_encode" is made (the system's temporary folder in the program).
    explicit PcmFileMp3Encoder(QString tempFolder);

    QCoro::Task<Outcome> encodeFile(QString pcmPath, std::function<bool()> cancelled,
                                    std::function<void(double)> progress) override;

private:
    QString _tempFolder;
};

}  // namespace vorlen
