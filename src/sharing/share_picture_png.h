#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QPoint>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vorlen::sharing {

/// The share picture as PNG: an opaque picture written as 8-bit RGB, its rows cut into bands that
/// are filtered and deflated on the worker threads at once and joined into one zlib stream. The
/// same pixels as a one-thread writer; a tall picture encodes several times faster.
class SharePicturePng final {
public:
    /// The level the zlib header names: the fastest (runs and literals only, no search).
    static constexpr int kDeflateLevel = 1;

    /// The PNG of `picture` (its alpha, if any, is not written); empty when it is null or the
    /// deflater fails. Blocks until done: call it off the UI thread.
    [[nodiscard]] static QByteArray encode(const QImage& picture);
    /// How many bands a picture of `height` rows is cut into (one per worker thread, at least
    /// 64 rows each).
    [[nodiscard]] static int bandsFor(int height);

    /// One band's part of the stream: its IDAT chunk, whole (the first band's carries the zlib
    /// header), and the checksum and length of its filtered rows.
    struct DeflatedBand {
        QByteArray chunk;
        quint32 adler = 1;
        quint64 length = 0;
        bool ok = false;
    };

    /// A picture given band by band from the top: each band is filtered and deflated on a worker
    /// as soon as it is added, while the caller draws the next.
    class Stream final {
    public:
        Stream();
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        /// The next rows, as wide as the first band's; `owner` keeps their memory while workers
        /// read it (for rows that are a view into a larger picture's memory).
        void add(const QImage& band, std::shared_ptr<const void> owner = {});
        /// The PNG once every band is deflated; empty when none was added, one failed or a band's
        /// width differed.
        QCoro::Task<QByteArray> finish();

    private:
        int _width = 0;
        int _height = 0;
        QPoint _dotsPerMeter;
        bool _failed = false;
        /// The last band added: its bottom row is the next band's row above.
        QImage _previous;
        std::shared_ptr<const void> _previousOwner;
        QList<QFuture<DeflatedBand>> _bands;
    };
};

}  // namespace vorlen::sharing
