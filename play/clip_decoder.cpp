/*
 * Turns an audio file FFmpeg can open into a 44.1 kHz, signed 16-bit, stereo WAV held in memory,
 * and reports track lengths. open_input opens a local file and reads its stream info;
 * probe_track_length_s and decode_clip_to_wav both build on it and on stream_length_s.
 * decode_clip_to_wav seeks near the start, decodes the best audio stream, resamples through
 * swresample and keeps output frames by their position from the track's start, then prefixes
 * wav_header. FFmpeg objects are held by unique_ptrs with closers, so each early return frees
 * them.
 */
#include "play/clip_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <memory>

namespace {
constexpr int OUT_RATE = 44100;
constexpr int OUT_CHANNELS = 2;
// Four bytes per output frame: one 16-bit sample for each of the two channels.
constexpr int OUT_BYTES_PER_FRAME = OUT_CHANNELS * 2;

// Turns a negative FFmpeg error code into its text; the zeroed buffer keeps the result terminated.
QString av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Each closer hands a local copy of the pointer to the FFmpeg free function that takes a pointer
// to a pointer.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

QString display_name(const QString& path) { return QFileInfo(path).fileName(); }

// Opens a local file only: the "file:" prefix and the protocol whitelist keep a name such as
// "http:..." or "concat:..." from being taken as an address or a recipe.
Result<FormatPtr> open_input(const QString& path) {
    AVFormatContext* raw = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // The absolute path keeps a relative name from being read as anything but a path after the
    // "file:" prefix.
    const QByteArray url = QByteArrayLiteral("file:") + QFileInfo(path).absoluteFilePath().toUtf8();
    const int rc = avformat_open_input(&raw, url.constData(), nullptr, &opts);
    // After the open, opts holds only the entries FFmpeg did not use; it is freed on success and
    // on failure alike.
    av_dict_free(&opts);
    if (rc < 0)
        return Result<FormatPtr>::fail(
            QStringLiteral("\"%1\" could not be opened as audio: %2").arg(display_name(path), av_text(rc)));
    // Wrapped only after success: on a failed open FFmpeg frees the context it allocated and
    // leaves raw null.
    FormatPtr fmt(raw);
    const int info = avformat_find_stream_info(fmt.get(), nullptr);
    if (info < 0)
        return Result<FormatPtr>::fail(
            QStringLiteral("\"%1\" is not an audio file the program can play: %2").arg(display_name(path), av_text(info)));
    return Result<FormatPtr>::ok(std::move(fmt));
}

double stream_length_s(const AVFormatContext* fmt, const AVStream* st) {
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return static_cast<double>(st->duration) * av_q2d(st->time_base);
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return static_cast<double>(fmt->duration) / AV_TIME_BASE;
    return -1;
}

// Writes v little-endian into four bytes starting at `at`, as the RIFF format wants.
void put_u32(QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Builds the 44-byte PCM header for this file's fixed output format. Example: data_bytes 176,400
// (one second) gives a RIFF size of 176,436, a byte rate of 176,400 and a block align of 4.
QByteArray wav_header(quint32 data_bytes) {
    QByteArray h(44, '\0');
    std::memcpy(h.data(), "RIFF", 4);
    put_u32(h, 4, 36 + data_bytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_u32(h, 16, 16);
    h[20] = 1; // PCM
    h[22] = OUT_CHANNELS;
    put_u32(h, 24, OUT_RATE);
    put_u32(h, 28, OUT_RATE * OUT_BYTES_PER_FRAME);
    h[32] = OUT_BYTES_PER_FRAME;
    h[34] = 16;
    std::memcpy(h.data() + 36, "data", 4);
    put_u32(h, 40, data_bytes);
    return h;
}
} // namespace

// Whole seconds, rounded down, as minutes and two-digit seconds: 65.9 gives "1:05"; zero or a
// negative length gives "0:00".
QString format_track_length(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

Result<double> probe_track_length_s(const QString& path) {
    auto fmt = open_input(path);
    if (!fmt)
        return Result<double>::fail(fmt.error);
    // Only the length of the audio stream FFmpeg ranks best counts; a file with no audio stream
    // fails.
    const int idx = av_find_best_stream(fmt->get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (idx < 0)
        return Result<double>::fail(QStringLiteral("\"%1\" holds no sound.").arg(display_name(path)));
    const double len = stream_length_s(fmt->get(), (*fmt)->streams[idx]);
    if (len < 0)
        return Result<double>::fail(QStringLiteral("The length of \"%1\" is unknown.").arg(display_name(path)));
    return Result<double>::ok(len);
}

Result<DecodedClip> decode_clip_to_wav(const QString& path, double start_s, double length_s) {
    using R = Result<DecodedClip>;
    auto opened = open_input(path);
    if (!opened)
        return R::fail(opened.error);
    AVFormatContext* fmt = opened->get();
    const AVCodec* codec = nullptr;
    const int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (idx < 0 || !codec)
        return R::fail(QStringLiteral("\"%1\" holds no sound the program can play.").arg(display_name(path)));
    AVStream* st = fmt->streams[idx];
    // Every other stream is set to discard, so the demuxer does not pass their packets on.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != idx)
            fmt->streams[i]->discard = AVDISCARD_ALL;

    DecodedClip out;
    out.track_length_s = stream_length_s(fmt, st);
    // Checked only when the length is known; with an unknown length, decoding runs and a start
    // past the audio fails below with nothing kept.
    if (out.track_length_s >= 0 && start_s >= out.track_length_s)
        return R::fail(QStringLiteral("\"%1\" is only %2 long, so it cannot start %3 seconds in.")
                           .arg(display_name(path), format_track_length(out.track_length_s))
                           .arg(start_s));

    std::unique_ptr<AVCodecContext, CodecCloser> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0)
        return R::fail(QStringLiteral("\"%1\": the audio decoder could not be set up.").arg(display_name(path)));
    // Gives the decoder the stream's time base, so the timestamps of its frames are in that base.
    dec->pkt_timebase = st->time_base;
    if (const int rc = avcodec_open2(dec.get(), codec, nullptr); rc < 0)
        return R::fail(QStringLiteral("\"%1\": the audio decoder could not start: %2").arg(display_name(path), av_text(rc)));

    SwrContext* swr_raw = nullptr;
    AVChannelLayout out_layout;
    av_channel_layout_default(&out_layout, OUT_CHANNELS);
    AVChannelLayout in_layout;
    // A layout with no channel order, or no channels, is replaced by the default for its count, or
    // by stereo when the count is unknown, so swresample always receives a usable input layout.
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in_layout, dec->ch_layout.nb_channels > 0 ? dec->ch_layout.nb_channels : 2);
    else
        av_channel_layout_copy(&in_layout, &dec->ch_layout);
    int rc = swr_alloc_set_opts2(&swr_raw, &out_layout, AV_SAMPLE_FMT_S16, OUT_RATE, &in_layout, dec->sample_fmt,
                                 dec->sample_rate, 0, nullptr);
    // Taken before in_layout is released on the next line.
    const bool mono = in_layout.nb_channels == 1;
    av_channel_layout_uninit(&in_layout);
    std::unique_ptr<SwrContext, SwrCloser> swr(swr_raw);
    // FFmpeg spreads a mono channel over both sides 3 dB down; SDL2_mixer copies it at full level.
    // Do as SDL does, so a decoded clip is as loud as the same song in another format.
    if (swr && mono) {
        // One input channel feeding both outputs at gain 1.0; this is set before swr_init, which
        // is when swresample takes the matrix into use.
        const double both_sides[2] = {1.0, 1.0};
        swr_set_matrix(swr.get(), both_sides, 1);
    }
    if (rc < 0 || swr_init(swr.get()) < 0)
        return R::fail(QStringLiteral("\"%1\": the sound could not be converted.").arg(display_name(path)));

    if (start_s > 0) {
        // Example: a start of 12.5 s on a 1/44100 stream is timestamp 551,250; the backward flag
        // seeks to a frame at or before it.
        const int64_t ts = av_rescale_q(static_cast<int64_t>(start_s * AV_TIME_BASE), AV_TIME_BASE_Q, st->time_base);
        // When the seek fails, decoding runs from the beginning and the frame skip below drops
        // everything before the start.
        if (av_seek_frame(fmt, idx, ts, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(dec.get());
    }

    // Output frames are counted from the start of the track, so frames before the start offset are
    // dropped exactly, whatever frame boundary the seek landed on.
    const int64_t skip_until = static_cast<int64_t>(std::llround(start_s * OUT_RATE));
    // Example: a length of 30 s wants 1,323,000 frames; a negative length wants none.
    const int64_t want_frames = static_cast<int64_t>(std::llround(std::max(0.0, length_s) * OUT_RATE));
    int64_t out_pos = -1; // output frame index (from the track's start) of the next converted frame
    QByteArray pcm;
    // The reservation is capped at 600 seconds, i.e. 105,840,000 bytes, whatever length was asked
    // for.
    pcm.reserve(static_cast<qsizetype>(std::min<int64_t>(want_frames, OUT_RATE * 600LL) * OUT_BYTES_PER_FRAME));
    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::vector<uint8_t> conv;
    int64_t kept = 0;
    bool input_done = false;

    // Takes converted frames whose first frame sits at out_pos, drops those before skip_until,
    // keeps at most what is still wanted, and advances out_pos by all of them. Example: out_pos
    // 550,000, skip_until 551,250 and 2,048 frames skip 1,250 and keep 798.
    auto take = [&](const uint8_t* data, int frames) {
        if (frames <= 0)
            return;
        int64_t from = 0;
        if (out_pos < skip_until)
            from = std::min<int64_t>(frames, skip_until - out_pos);
        int64_t n = frames - from;
        n = std::min<int64_t>(n, want_frames - kept);
        if (n > 0) {
            pcm.append(reinterpret_cast<const char*>(data + from * OUT_BYTES_PER_FRAME),
                       static_cast<qsizetype>(n * OUT_BYTES_PER_FRAME));
            kept += n;
        }
        out_pos += frames;
    };
    auto convert = [&](const AVFrame* f) {
        // The upper bound of frames this call can yield, including what the resampler holds back;
        // a null frame asks only for that remainder.
        const int cap = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
        if (cap <= 0)
            return;
        conv.resize(static_cast<size_t>(cap) * OUT_BYTES_PER_FRAME);
        uint8_t* outp = conv.data();
        const int got = swr_convert(swr.get(), &outp, cap, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        take(conv.data(), got);
    };

    // Stops as soon as enough frames are kept, so the rest of a long file is never read.
    while (kept < want_frames && !input_done) {
        rc = av_read_frame(fmt, pkt.get());
        if (rc < 0) {
            input_done = true;
            // The end-of-stream packet makes the decoder hand out its last buffered frames in the
            // loop below.
            avcodec_send_packet(dec.get(), nullptr);
        } else if (pkt->stream_index != idx) {
            av_packet_unref(pkt.get());
            continue;
        } else {
            avcodec_send_packet(dec.get(), pkt.get()); // a damaged packet is skipped, not fatal
            av_packet_unref(pkt.get());
        }
        while (kept < want_frames && avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
            // Only the first decoded frame's timestamp sets out_pos; from there on, take() counts
            // positions by frames converted. A frame without a timestamp counts as starting at 0.
            if (out_pos < 0) {
                const int64_t pts = frame->best_effort_timestamp;
                const double at_s = pts == AV_NOPTS_VALUE ? 0.0 : std::max(0.0, pts * av_q2d(st->time_base));
                out_pos = static_cast<int64_t>(std::llround(at_s * OUT_RATE));
            }
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    }
    // Flushes the resampler's held frames, but only if any frame was converted at all.
    if (kept < want_frames && out_pos >= 0)
        convert(nullptr); // what the resampler still holds

    // Nothing kept, because the start lies past the audio or no frame decoded, fails instead of
    // giving an empty WAV.
    if (kept == 0)
        return R::fail(QStringLiteral("\"%1\" has no sound to play %2 seconds in.").arg(display_name(path)).arg(start_s));
    // Example: 1,323,000 kept frames give a clip length of 30 s.
    out.clip_length_s = static_cast<double>(kept) / OUT_RATE;
    out.wav = wav_header(static_cast<quint32>(pcm.size())) + pcm;
    return R::ok(std::move(out));
}
