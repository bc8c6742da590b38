#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen::controls {
class ClipboardFileSource;
}

namespace vorlen::long_note {

/// Where a clipboard image is looked for, for the long-note window's paste.
struct ClipboardImageSources {
    /// The host's files on the clipboard.
    controls::ClipboardFileSource* files = nullptr;
    /// The clipboard's bitmap as bytes, none when it holds none.
    std::function<std::optional<QByteArray>()> bitmap;
    /// The folder a bitmap is written into.
    QString folder;
    int attempts = 3;
    int retryDelayMs = 80;
};

/// A copied image file's path as it is (its extension read case-blind), else the bitmap, read
/// up to three times 80 ms apart, written as a file named by the time; none when neither.
QCoro::Task<std::optional<QString>> readClipboardImageFile(ClipboardImageSources sources);

}  // namespace vorlen::long_note
