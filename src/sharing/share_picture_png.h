#pragma once

#include <QByteArray>
#include <QImage>

namespace vorlen::sharing {

/// The share picture as PNG: an opaque picture written as 8-bit RGB, its rows cut into bands that
/// are filtered and deflated on the worker threads at once and joined into one zlib stream. The
/// same pixels as a one-thread writer; a tall picture encodes several times faster.
class SharePicturePng final {
public:
    /// The fastest deflate level: a tall picture of photos encodes several times faster for a
    /// file about a tenth larger.
    static constexpr int kDeflateLevel = 1;

    /// The PNG of `picture` (its alpha, if any, is not written); empty when it is null or the
    /// deflater fails. Blocks until done: call it off the UI thread.
    [[nodiscard]] static QByteArray encode(const QImage& picture, int level = kDeflateLevel);
    /// How many bands a picture of `height` rows is cut into (one per worker thread, at least
    /// 64 rows each).
    [[nodiscard]] static int bandsFor(int height);
};

}  // namespace vorlen::sharing
