/*
 * Encodes flat-coloured pictures and writes them to a file through FFmpeg's usual sequence:
 * container, encoder, header, frames, flush, trailer. One `ok` flag carries the result through the
 * steps, so that after a failure the later ones are skipped and control still reaches the release
 * calls at the end.
 */
#pragma once

// A small real video written with FFmpeg's own encoder, for the tests that pick one. Header only:
// only the test programs that include it link FFmpeg.

#include <QColor>
#include <QFile>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace vorlen::test {

/// An MPEG-4 video in an ".mp4" container at `path`: `frames` pictures of `width` x `height`,
/// the first one `first`, every later one `later`. False when it could not be written.
inline bool writeTestVideo(const QString& path, int width, int height, QColor first, QColor later,
                           int frames = 10) {
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", name.constData()) < 0 || !out) {
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = codec ? avformat_new_stream(out, nullptr) : nullptr;
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = stream && c && frame && packet;
    if (ok) {
        c->width = width;
        c->height = height;
        // One tick is one frame at 25 per second, so the default 10 frames last 0.4 seconds.
        c->time_base = AVRational{1, 25};
        c->framerate = AVRational{25, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = 5;
        c->bit_rate = 400000;
        // Such a container stores the codec's headers once in its own header instead of in the
        // stream. The encoder has to know this before it is opened.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) {
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        ok = avcodec_open2(c, codec, nullptr) >= 0 &&
             avcodec_parameters_from_context(stream->codecpar, c) >= 0;
        stream->time_base = c->time_base;
    }
    ok = ok && avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    // Writes out the packets the encoder has ready. The loop ends when it wants more input or,
    // after the flush, has none left. Timestamps are rescaled because writing the header may
    // change the stream's time base.
    const auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) {
                ok = false;
            }
        }
    };
    // Takes one turn more than there are pictures: with 10 frames, turns 0 to 9 send them and turn
    // 10 sends null, which makes the encoder give up what it still holds.
    for (int i = 0; ok && i <= frames; ++i) {
        if (i == frames) {
            ok = avcodec_send_frame(c, nullptr) >= 0;
        } else {
            // The encoder may still refer to the buffer of the picture before, which must not be
            // overwritten; this makes a copy in that case.
            ok = av_frame_make_writable(frame) >= 0;
            const QColor colour = i == 0 ? first : later;
            // BT.601 limited range.
            const double r = colour.red(), g = colour.green(), b = colour.blue();
            // Pure red (255, 0, 0) gives 81 here, then 90 and 239 for the two chroma values,
            // fractions cut off.
            const auto y = uint8_t(16 + 0.257 * r + 0.504 * g + 0.098 * b);
            const auto u = uint8_t(128 - 0.148 * r - 0.291 * g + 0.439 * b);
            const auto v = uint8_t(128 + 0.439 * r - 0.368 * g - 0.071 * b);
            for (int row = 0; row < height; ++row) {
                // Rows are `linesize` bytes apart, which can be more than `width` because of
                // padding.
                memset(frame->data[0] + row * frame->linesize[0], y, width);
            }
            // Chroma planes have half the size in both directions, rounded up: a height of 5 needs
            // 3 rows.
            for (int row = 0; row < (height + 1) / 2; ++row) {
                memset(frame->data[1] + row * frame->linesize[1], u, (width + 1) / 2);
                memset(frame->data[2] + row * frame->linesize[2], v, (width + 1) / 2);
            }
            frame->pts = i;
            ok = ok && avcodec_send_frame(c, frame) >= 0;
        }
        drain();
    }
    if (ok) {
        // Writes the index that an MP4 needs to be playable.
        ok = av_write_trailer(out) >= 0;
    }
    // Freeing the format context does not close the file, so this comes first.
    if (out->pb) {
        avio_closep(&out->pb);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    avformat_free_context(out);
    return ok;
}

}  // namespace vorlen::test
