/*
 * Takes still pictures and durations from media files with FFmpeg, whose libraries are loaded at
 * run time into one shared, read-only table of calls. The two extract methods check their paths
 * first, then let a worker thread open the file, decode up to the first picture, scale it and
 * write it as a JPEG. Each run owns its FFmpeg objects in a Decoding, which frees them on
 * whichever return is taken. A deadline polled by FFmpeg, together with limits on packets, bytes
 * and pixels, bounds the work. The duration probe shares the opening steps but runs on the
 * caller's thread and decodes no picture itself.
 */
#include "notes/composer/ffmpeg_frame_extractor.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cmath>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "foundation/local_log.h"

namespace vorlen::notes {

namespace {

/// The few FFmpeg calls a first frame needs, resolved from the libraries of the headers' major
/// versions when the first video is picked.
struct AvApi {
    // Each pointer takes its type from the header's declaration, so a signature cannot drift from
    // what the code was compiled against.
    decltype(&::av_frame_alloc) frame_alloc = nullptr;
    decltype(&::av_frame_free) frame_free = nullptr;
    decltype(&::av_dict_set) dict_set = nullptr;
    decltype(&::av_dict_free) dict_free = nullptr;
    decltype(&::av_strerror) error_text = nullptr;
    decltype(&::av_log_set_level) log_set_level = nullptr;
    decltype(&::avcodec_alloc_context3) codec_alloc_context = nullptr;
    decltype(&::avcodec_free_context) codec_free_context = nullptr;
    decltype(&::avcodec_parameters_to_context) parameters_to_context = nullptr;
    decltype(&::avcodec_open2) codec_open = nullptr;
    decltype(&::avcodec_send_packet) send_packet = nullptr;
    decltype(&::avcodec_receive_frame) receive_frame = nullptr;
    decltype(&::av_packet_alloc) packet_alloc = nullptr;
    decltype(&::av_packet_free) packet_free = nullptr;
    decltype(&::av_packet_unref) packet_unref = nullptr;
    decltype(&::avformat_alloc_context) format_alloc_context = nullptr;
    decltype(&::avformat_open_input) open_input = nullptr;
    decltype(&::avformat_find_stream_info) find_stream_info = nullptr;
    decltype(&::av_find_best_stream) find_best_stream = nullptr;
    decltype(&::av_read_frame) read_frame = nullptr;
    decltype(&::avformat_close_input) close_input = nullptr;
    decltype(&::sws_getContext) sws_get_context = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
    decltype(&::sws_freeContext) sws_free_context = nullptr;
    // Turns true only after every library and call was found. While it is false, pointers in this
    // table may be null and must not be called.
    bool loaded = false;
};

// C++ runs the initialiser of a local static once, and threads arriving meanwhile wait for it. A
// failure is kept as well: libraries installed later are not noticed until the program restarts.
const AvApi& avApi() {
    // A function-local static: the first worker that needs it opens the libraries once.
    static const AvApi api = [] {
        AvApi a;
        // The major version is part of the request because this code reads FFmpeg's structs
        // directly, and their layout may change between major versions.
        static QLibrary util(QStringLiteral("avutil"), LIBAVUTIL_VERSION_MAJOR);
        static QLibrary codec(QStringLiteral("avcodec"), LIBAVCODEC_VERSION_MAJOR);
        static QLibrary format(QStringLiteral("avformat"), LIBAVFORMAT_VERSION_MAJOR);
        static QLibrary scale(QStringLiteral("swscale"), LIBSWSCALE_VERSION_MAJOR);
        // avutil comes first because the other three depend on it, and avcodec comes before
        // avformat for the same reason.
        for (QLibrary* library : {&util, &codec, &format, &scale}) {
            if (!library->load()) {
                LogUtils::e(QStringLiteral("video frame library missing: ") + library->errorString());
                return a;
            }
        }
        bool ok = true;
        // Casts the address to the field's own type and remembers a miss in ok. One missing name
        // is enough to leave the whole table unusable.
        const auto resolve = [&ok](QLibrary& library, auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
            ok = ok && fn != nullptr;
        };
        resolve(util, a.frame_alloc, "av_frame_alloc");
        resolve(util, a.frame_free, "av_frame_free");
        resolve(util, a.dict_set, "av_dict_set");
        resolve(util, a.dict_free, "av_dict_free");
        resolve(util, a.error_text, "av_strerror");
        resolve(util, a.log_set_level, "av_log_set_level");
        resolve(codec, a.codec_alloc_context, "avcodec_alloc_context3");
        resolve(codec, a.codec_free_context, "avcodec_free_context");
        resolve(codec, a.parameters_to_context, "avcodec_parameters_to_context");
        resolve(codec, a.codec_open, "avcodec_open2");
        resolve(codec, a.send_packet, "avcodec_send_packet");
        resolve(codec, a.receive_frame, "avcodec_receive_frame");
        resolve(codec, a.packet_alloc, "av_packet_alloc");
        resolve(codec, a.packet_free, "av_packet_free");
        resolve(codec, a.packet_unref, "av_packet_unref");
        resolve(format, a.format_alloc_context, "avformat_alloc_context");
        resolve(format, a.open_input, "avformat_open_input");
        resolve(format, a.find_stream_info, "avformat_find_stream_info");
        resolve(format, a.find_best_stream, "av_find_best_stream");
        resolve(format, a.read_frame, "av_read_frame");
        resolve(format, a.close_input, "avformat_close_input");
        resolve(scale, a.sws_get_context, "sws_getContext");
        resolve(scale, a.sws_scale, "sws_scale");
        resolve(scale, a.sws_free_context, "sws_freeContext");
        if (!ok) {
            LogUtils::e(QStringLiteral("video frame library without an expected call"));
            return a;
        }
        // Broken files are reported through the result; FFmpeg's own lines would only be noise.
        a.log_set_level(AV_LOG_QUIET);
        a.loaded = true;
        return a;
    }();
    return api;
}

/// The containers of the accepted video extensions (mp4, mov, avi, mkv, wmv, flv): nothing that
/// reads other files or addresses (playlists, concatenation scripts) is ever opened.
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,avi,matroska,webm,asf,flv";

// FFmpeg polls this during blocking reads; a 1 makes the running call give up with AVERROR_EXIT.
// The opaque pointer has to be the QDeadlineTimer set beside the callback, since the cast checks
// nothing.
int interrupted(void* opaque) {
    return static_cast<const QDeadlineTimer*>(opaque)->hasExpired() ? 1 : 0;
}

Error frameError(const QString& message) {
    return Error{ErrorCode::kFile, message};
}

// av_strerror writes a terminated text into the buffer, and a generic one for codes it does not
// know.
QString avMessage(const AvApi& av, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av.error_text(code, text, sizeof text);
    return QString::fromUtf8(text);
}

/// The frame's display size fitted into a square of `side`, its aspect kept.
QSize fittedSize(int width, int height, AVRational sampleAspect, int side) {
    // Video pixels need not be square. A 720×576 picture with a sample aspect of 16:15 is shown
    // 768 wide; an unknown aspect (a zero part) leaves the width as it is.
    double w = width;
    if (sampleAspect.num > 0 && sampleAspect.den > 0) {
        w = width * double(sampleAspect.num) / sampleAspect.den;
    }
    // The longer edge becomes `side`: 768×576 into 384 gives a scale of 0.5 and 384×288. Small
    // pictures are enlarged by the same rule.
    const double scale = side / std::max(w, double(height));
    // A very flat picture would round to nothing: 2000×2 into 200 gives a height of 0.2, which is
    // raised to 1 because an image without rows cannot be made.
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(height * scale))));
}

/// Owns the decoder's objects of one extraction.
struct Decoding {
    explicit Decoding(const AvApi& api) : av(api) {}
    // Runs on every early return, when perhaps only some of the objects exist, so each is tested
    // first. The free calls taking an address also reset the pointer.
    ~Decoding() {
        if (scaler) {
            av.sws_free_context(scaler);
        }
        if (frame) {
            av.frame_free(&frame);
        }
        if (packet) {
            av.packet_free(&packet);
        }
        if (codec) {
            av.codec_free_context(&codec);
        }
        if (format) {
            av.close_input(&format);
        }
        if (options) {
            av.dict_free(&options);
        }
    }
    // A copy would free the same objects a second time.
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    // Refers to the static table of avApi(), which outlives every extraction.
    const AvApi& av;
    AVFormatContext* format = nullptr;
    // Opening takes out the entries it used and leaves the others in a dictionary that still has
    // to be freed.
    AVDictionary* options = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
};

/// Reads packets of `stream` until the decoder gives its first picture, within the limits.
Result<void> decodeFirstPicture(Decoding& d, int stream, const VideoFrameLimits& limits) {
    const AvApi& av = d.av;
    // Counts the packets of all streams, while `bytes` adds up only those of the chosen one. Long
    // stretches of sound before the first picture therefore use up the packet limit too.
    int packets = 0;
    qint64 bytes = 0;
    bool draining = false;
    while (true) {
        // Asking for a picture comes before feeding. On the first pass the decoder has nothing and
        // answers EAGAIN, which leads to the read below.
        const int received = av.receive_frame(d.codec, d.frame);
        if (received == 0) {
            return {};
        }
        if (received == AVERROR_EOF) {
            return Result<void>::failure(frameError(QStringLiteral("视频中没有可显示的画面")));
        }
        if (received != AVERROR(EAGAIN)) {
            return Result<void>::failure(
                frameError(QStringLiteral("视频画面无法解码: ") + avMessage(av, received)));
        }
        // After the end was signalled, a decoder has no reason to want more. Stopping here keeps
        // one that still asks from looping forever.
        if (draining) {
            return Result<void>::failure(frameError(QStringLiteral("视频中没有可显示的画面")));
        }
        // The decoder wants more: the next packet of the stream, or the end.
        int read = 0;
        // Each packet read holds a reference to its data, so a skipped one is released before the
        // next read.
        while ((read = av.read_frame(d.format, d.packet)) >= 0 && d.packet->stream_index != stream) {
            av.packet_unref(d.packet);
            if (++packets > limits.maxPackets) {
                return Result<void>::failure(frameError(QStringLiteral("视频开头过长，无法取得画面")));
            }
        }
        if (read < 0) {
            // Only the deadline gets its own message. Any other read error is treated like the end
            // of the file, so pictures the decoder already holds can still come out.
            if (read == AVERROR_EXIT) {
                return Result<void>::failure(frameError(QStringLiteral("读取视频超时")));
            }
            draining = true;
            // A null packet tells the decoder that no more follow. Decoders that reorder pictures
            // may hold the first one back until then.
            av.send_packet(d.codec, nullptr);
            continue;
        }
        bytes += d.packet->size;
        // Tested before the packet is decoded: with maxPackets at 3, three packets pass and the
        // fourth ends the search.
        if (++packets > limits.maxPackets || bytes > limits.maxPacketBytes) {
            av.packet_unref(d.packet);
            return Result<void>::failure(frameError(QStringLiteral("视频开头过长，无法取得画面")));
        }
        const int sent = av.send_packet(d.codec, d.packet);
        // The decoder keeps its own reference to what it needs, so ours is released whether or not
        // the send worked.
        av.packet_unref(d.packet);
        // A damaged packet does not end the search; the loop goes on to the next one, and the
        // limits above still apply.
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
            return Result<void>::failure(
                frameError(QStringLiteral("视频画面无法解码: ") + avMessage(av, sent)));
        }
    }
}

/// The first picture of the video at `path`, fitted into `side`; runs on a worker thread.
Result<QImage> readFirstFrame(const QString& path, int side, const VideoFrameLimits& limits) {
    const AvApi& av = avApi();
    if (!av.loaded) {
        return Result<QImage>::failure(frameError(QStringLiteral("缺少视频解码库")));
    }
    Decoding d(av);
    // One time budget for opening, probing and reading together, not one for each step.
    QDeadlineTimer deadline(limits.timeoutMs);
    // Allocated by hand, because the interrupt callback must be in place before the opening call
    // starts to read.
    d.format = av.format_alloc_context();
    if (!d.format) {
        return Result<QImage>::failure(frameError(QStringLiteral("内存不足")));
    }
    d.format->interrupt_callback.callback = &interrupted;
    d.format->interrupt_callback.opaque = &deadline;
    // These options count only if set before opening. FFmpeg takes analyzeduration in
    // microseconds, so 5000000 is five seconds of media; the whitelists refuse other protocols and
    // containers even when the file's content suggests them.
    av.dict_set(&d.options, "probesize", QByteArray::number(limits.probeBytes).constData(), 0);
    av.dict_set(&d.options, "analyzeduration", "5000000", 0);
    av.dict_set(&d.options, "protocol_whitelist", "file", 0);
    av.dict_set(&d.options, "format_whitelist", kContainers, 0);
    // The "file:" prefix: a name such as "http:x.mp4" or "concat:a|b" stays a file name.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const int opened = av.open_input(&d.format, url.constData(), nullptr, &d.options);
    if (opened < 0) {
        // A failed open frees the context.
        d.format = nullptr;
        return Result<QImage>::failure(
            frameError(QStringLiteral("不是可读取的视频文件: ") + avMessage(av, opened)));
    }
    // Some containers do not state the codec's parameters up front. This reads ahead to fill them
    // in, and the size test below depends on it.
    const int probed = av.find_stream_info(d.format, nullptr);
    if (probed < 0) {
        return Result<QImage>::failure(
            frameError(QStringLiteral("不是可读取的视频文件: ") + avMessage(av, probed)));
    }
    const AVCodec* decoder = nullptr;
    // The two -1 values mean no preferred stream and no related one. The call also looks up the
    // decoder, so a stream without one ends in the same failure as a file without video.
    const int stream = av.find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        return Result<QImage>::failure(frameError(QStringLiteral("文件中没有视频画面")));
    }
    const AVCodecParameters* parameters = d.format->streams[stream]->codecpar;
    // Refuses oversized pictures before a decoder is set up. The product is taken in 64 bits,
    // since 65536×65536 would overflow an int.
    if (parameters->width <= 0 || parameters->height <= 0 ||
        qint64(parameters->width) * parameters->height > limits.maxPixels) {
        return Result<QImage>::failure(frameError(QStringLiteral("视频画面尺寸无法处理")));
    }
    d.codec = av.codec_alloc_context(decoder);
    d.packet = av.packet_alloc();
    d.frame = av.frame_alloc();
    if (!d.codec || !d.packet || !d.frame) {
        return Result<QImage>::failure(frameError(QStringLiteral("内存不足")));
    }
    // The context needs the stream's parameters before it is opened; the || keeps that order and
    // skips opening if the copy failed.
    if (av.parameters_to_context(d.codec, parameters) < 0 || av.codec_open(d.codec, decoder, nullptr) < 0) {
        return Result<QImage>::failure(frameError(QStringLiteral("不支持的视频编码")));
    }
    const Result<void> decoded = decodeFirstPicture(d, stream, limits);
    if (!decoded.ok()) {
        return Result<QImage>::failure(decoded.error());
    }
    // The decoded size may differ from what the container announced, so the limits are tested
    // again on the real picture.
    const AVFrame& picture = *d.frame;
    if (picture.width <= 0 || picture.height <= 0 ||
        qint64(picture.width) * picture.height > limits.maxPixels) {
        return Result<QImage>::failure(frameError(QStringLiteral("视频画面尺寸无法处理")));
    }
    // The picture's own aspect wins over the container's. If neither is known, fittedSize treats
    // the pixels as square.
    const AVRational aspect =
        picture.sample_aspect_ratio.num > 0 ? picture.sample_aspect_ratio : parameters->sample_aspect_ratio;
    const QSize size = fittedSize(picture.width, picture.height, aspect, side);
    // Scaling and the change from the decoder's pixel format to BGRA happen in one pass.
    d.scaler = av.sws_get_context(picture.width, picture.height, AVPixelFormat(picture.format), size.width(),
                                  size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d.scaler) {
        return Result<QImage>::failure(frameError(QStringLiteral("视频画面格式无法转换")));
    }
    // BGRA bytes are QImage's 0xAARRGGBB words on this little-endian machine.
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull()) {
        return Result<QImage>::failure(frameError(QStringLiteral("内存不足")));
    }
    // BGRA is packed into one plane, so only the first address and stride are used. The stride
    // comes from the image, which decides its own row length.
    uint8_t* const target[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // Returns the number of rows written, so zero or less means that the image holds no picture.
    const int rows =
        av.sws_scale(d.scaler, picture.data, picture.linesize, 0, picture.height, target, strides);
    if (rows <= 0) {
        return Result<QImage>::failure(frameError(QStringLiteral("视频画面格式无法转换")));
    }
    // JPEG has no transparency; this format drops the alpha channel before the image is saved.
    return Result<QImage>::success(image.convertToFormat(QImage::Format_RGB32));
}

/// Writes `image` as a new JPEG in `dir`: the time in milliseconds, a suffix when taken.
Result<QString> writeFrame(const QImage& image, const QString& dir) {
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    // With a stamp of 1000 the names tried are 1000.video_thumb.jpg, 1000_1.video_thumb.jpg and so
    // on up to _999, after which the method gives up.
    for (int n = 0; n < 1000; ++n) {
        const QString name =
            stamp + (n ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".video_thumb.jpg");
        const QString path = QDir(dir).filePath(name);
        QFile file(path);
        // NewOnly claims the name: two frames written at once never share one.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth another try. A missing folder or a denied write would
            // fail for each further name as well, so it ends the loop at once.
            if (file.exists()) {
                continue;
            }
            return Result<QString>::failure(
                frameError(QStringLiteral("无法写入视频缩略图: ") + file.errorString()));
        }
        // A failed save would leave a broken file under the claimed name, so it is removed.
        if (!image.save(&file, "JPG", 90)) {
            file.remove();
            return Result<QString>::failure(frameError(QStringLiteral("无法写入视频缩略图")));
        }
        file.close();
        return Result<QString>::success(path);
    }
    return Result<QString>::failure(frameError(QStringLiteral("无法写入视频缩略图")));
}

// Accepts a single folder level, so the result stays directly inside the data folder: "thumbs"
// passes, while "a/b", ".." and "C:x" do not.
bool isPlainFolderName(const QString& folder) {
    return !folder.isEmpty() && folder != QLatin1String(".") && folder != QLatin1String("..") &&
           !folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\')) &&
           !folder.contains(QLatin1Char(':'));
}

}  // namespace

FfmpegFrameExtractor::FfmpegFrameExtractor(std::function<QString()> dataFolder, Limits limits)
    : _dataFolder(std::move(dataFolder)), _limits(limits) {}

// The first call may be slow, since it loads the libraries if nothing has used them yet.
bool FfmpegFrameExtractor::available() {
    return avApi().loaded;
}

// Returns std::nullopt for a missing library, a path that is no file, a container outside the
// list, a timeout or an unknown length. It blocks the calling thread, for which timeoutMs is the
// bound on reading.
std::optional<qint64> FfmpegFrameExtractor::probeDurationMs(const QString& path, int timeoutMs) {
    const AvApi& av = avApi();
    if (!av.loaded || !QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    // The sound and video containers the assistant accepts; nothing that reads other files.
    static constexpr const char* kMediaContainers =
        "mp3,aac,ogg,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,wav,flac";
    Decoding d(av);
    QDeadlineTimer deadline(timeoutMs);
    d.format = av.format_alloc_context();
    if (!d.format) {
        return std::nullopt;
    }
    d.format->interrupt_callback.callback = &interrupted;
    d.format->interrupt_callback.opaque = &deadline;
    av.dict_set(&d.options, "probesize", "8388608", 0);
    av.dict_set(&d.options, "protocol_whitelist", "file", 0);
    av.dict_set(&d.options, "format_whitelist", kMediaContainers, 0);
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (av.open_input(&d.format, url.constData(), nullptr, &d.options) < 0) {
        d.format = nullptr;  // a failed open frees the context
        return std::nullopt;
    }
    // AV_NOPTS_VALUE marks a duration the container does not tell. The tests run in this order
    // because the duration may be filled in only by find_stream_info.
    if (av.find_stream_info(d.format, nullptr) < 0 || d.format->duration == AV_NOPTS_VALUE ||
        d.format->duration <= 0) {
        return std::nullopt;
    }
    // FFmpeg counts durations in millionths of a second: 2500999 divided by 1000 gives 2500 ms,
    // with the rest dropped.
    return d.format->duration / (AV_TIME_BASE / 1000);
}

// Picks a fresh file name in the given folder below the data folder and returns its path. The
// checks run first, so bad input fails without starting a worker.
QCoro::Task<Result<QString>> FfmpegFrameExtractor::extractFirstFrame(QString videoPath, QString folder) {
    if (!isPlainFolderName(folder)) {
        co_return Result<QString>::failure(ErrorCode::kInvalid, QStringLiteral("视频文件夹名称无效"));
    }
    const QFileInfo video(videoPath);
    if (!video.isFile()) {
        co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("视频文件不存在"));
    }
    // Asked anew for each extraction, so a changed data folder applies from the next call.
    const QString root = _dataFolder ? _dataFolder() : QString();
    if (root.isEmpty()) {
        co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("没有可写入的数据文件夹"));
    }
    const QString dir = QDir(root).filePath(folder);
    if (!QDir().mkpath(dir)) {
        co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("无法创建文件夹: ") + folder);
    }
    // Copied so that the worker uses no member: the extractor may be destroyed while the job still
    // runs.
    const Limits limits = _limits;
    QFuture<Result<QString>> rendering = QtConcurrent::run([videoPath, dir, limits]() -> Result<QString> {
        Result<QImage> image = readFirstFrame(videoPath, kFrameSide, limits);
        if (!image.ok()) {
            return Result<QString>::failure(image.error());
        }
        return writeFrame(image.value(), dir);
    });
    // The calling thread is free while the worker decodes. No member is used after this point.
    Result<QString> frame = co_await std::move(rendering);
    co_return frame;
}

// Here the caller names the exact file and the size, and an existing picture at the target is
// replaced, whereas extractFirstFrame always makes a new one.
QCoro::Task<Result<QString>> FfmpegFrameExtractor::extractFrameTo(QString videoPath, QString target,
                                                                  int side) {
    if (!QFileInfo(videoPath).isFile()) {
        co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("视频文件不存在"));
    }
    // mkpath also succeeds when the folder is already there.
    if (target.isEmpty() || !QDir().mkpath(QFileInfo(target).absolutePath())) {
        co_return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("无法创建缩略图文件夹"));
    }
    const Limits limits = _limits;
    QFuture<Result<QString>> rendering =
        QtConcurrent::run([videoPath, target, side, limits]() -> Result<QString> {
            Result<QImage> image = readFirstFrame(videoPath, side, limits);
            if (!image.ok()) {
                return Result<QString>::failure(image.error());
            }
            // Written under a temporary name first: a reader never sees half a picture.
            const QString partial = target + QStringLiteral(".part");
            // The format is named outright, as Qt could not tell it from the ".part" ending.
            if (!image.value().save(partial, "JPG", 90)) {
                return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("缩略图写入失败"));
            }
            // QFile::rename does not overwrite, so the old picture has to go first. For a moment a
            // reader may find no file at the target.
            QFile::remove(target);
            if (!QFile::rename(partial, target)) {
                QFile::remove(partial);
                return Result<QString>::failure(ErrorCode::kFile, QStringLiteral("缩略图写入失败"));
            }
            return Result<QString>::success(target);
        });
    Result<QString> frame = co_await std::move(rendering);
    co_return frame;
}

}  // namespace vorlen::notes
