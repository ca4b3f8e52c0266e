#include "audio/decoder/ffmpeg_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace decoder {
namespace {

std::string av_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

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

std::string file_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quoted(const std::string& path) {
    return "\"" + file_name(path) + "\"";
}

std::string number_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// FFmpeg asks this between reads and inside long probes; past the deadline it gives up.
int past_deadline(void* opaque) {
    const auto* deadline = static_cast<const std::chrono::steady_clock::time_point*>(opaque);
    return std::chrono::steady_clock::now() >= *deadline ? 1 : 0;
}

// A claim the helper refuses before it allocates anything for it. Empty when acceptable; a value of 0
// means "not stated yet" and is judged again once the stream has been probed.
std::string refuse_claims(const std::string& path, int rate, int channels, bool must_be_stated) {
    if ((rate != 0 || must_be_stated) && (rate < MIN_SAMPLE_RATE || rate > MAX_SAMPLE_RATE))
        return quoted(path) + " claims a sample rate of " + std::to_string(rate) +
               " Hz, which no real song has: the file is damaged.";
    if ((channels != 0 || must_be_stated) && (channels < 1 || channels > MAX_CHANNELS))
        return quoted(path) + " claims " + std::to_string(channels) +
               " sound channels, more than the program plays: the file is damaged.";
    return {};
}

// No song runs for a day: a header that claims so is damaged, and its length is not known.
constexpr double LONGEST_BELIEVED_TRACK_S = 24.0 * 60 * 60;

double believed_length_s(double claimed_s) {
    return std::isfinite(claimed_s) && claimed_s > 0 && claimed_s <= LONGEST_BELIEVED_TRACK_S ? claimed_s
                                                                                              : -1;
}

double stream_length_s(const AVFormatContext* fmt, const AVStream* st) {
    // Each claim is converted in floating point: a huge duration times a time base overflows no integer.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        return believed_length_s(static_cast<double>(st->duration) * av_q2d(st->time_base));
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
        return believed_length_s(static_cast<double>(fmt->duration) / AV_TIME_BASE);
    return -1;
}

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;
using Deadline = std::chrono::steady_clock::time_point;

// What decoding a clip holds open: the file, its audio stream, the decoder and the converter to the
// output's form.
struct Decoding {
    FormatPtr fmt;
    int idx = -1;
    AVStream* st = nullptr;
    const AVCodec* codec = nullptr;
    CodecPtr dec;
    SwrPtr swr;
    int in_rate = 0;
    int in_channels = 0;
};

// Each step below: empty when it went well, otherwise the message for the host.

// A local file only: the "file:" prefix and the protocol whitelist keep a name such as "http:..."
// or "concat:..." from being taken as an address or a recipe. `deadline` must outlive `d.fmt`.
std::string open_input(const std::string& path, Deadline* deadline, Decoding& d) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return quoted(path) + " could not be opened: out of memory.";
    raw->interrupt_callback.callback = past_deadline;
    raw->interrupt_callback.opaque = deadline;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (rc < 0)
        return quoted(path) + " could not be opened as audio: " + av_text(rc);
    d.fmt.reset(raw);

    // The header's claims, before probing decodes anything with them.
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i) {
        const AVCodecParameters* par = d.fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (auto why = refuse_claims(path, par->sample_rate, par->ch_layout.nb_channels, false); !why.empty())
            return why;
    }
    d.fmt->max_analyze_duration = 5 * AV_TIME_BASE;
    if (const int info = avformat_find_stream_info(d.fmt.get(), nullptr); info < 0)
        return quoted(path) + " is not an audio file the program can play: " + av_text(info);
    return {};
}

// The best audio stream; the others are discarded.
std::string choose_stream(const std::string& path, Decoding& d) {
    d.idx = av_find_best_stream(d.fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &d.codec, 0);
    if (d.idx < 0 || !d.codec)
        return quoted(path) + " holds no sound the program can play.";
    d.st = d.fmt->streams[d.idx];
    for (unsigned i = 0; i < d.fmt->nb_streams; ++i)
        if (static_cast<int>(i) != d.idx)
            d.fmt->streams[i]->discard = AVDISCARD_ALL;
    return refuse_claims(path, d.st->codecpar->sample_rate, d.st->codecpar->ch_layout.nb_channels, true);
}

std::string open_decoder(const std::string& path, Decoding& d) {
    d.dec.reset(avcodec_alloc_context3(d.codec));
    if (!d.dec || avcodec_parameters_to_context(d.dec.get(), d.st->codecpar) < 0)
        return quoted(path) + ": the audio decoder could not be set up.";
    d.dec->pkt_timebase = d.st->time_base;
    d.dec->thread_count = 1; // one thread: no extra stacks under the helper's memory limit
    if (const int rc = avcodec_open2(d.dec.get(), d.codec, nullptr); rc < 0)
        return quoted(path) + ": the audio decoder could not start: " + av_text(rc);
    d.in_rate = d.dec->sample_rate;
    d.in_channels = d.dec->ch_layout.nb_channels;
    return refuse_claims(path, d.in_rate, d.in_channels, true);
}

std::string open_converter(const std::string& path, Decoding& d) {
    AVChannelLayout out_layout;
    av_channel_layout_default(&out_layout, OUT_CHANNELS);
    AVChannelLayout in_layout;
    if (d.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in_layout, d.in_channels);
    else
        av_channel_layout_copy(&in_layout, &d.dec->ch_layout);
    SwrContext* swr_raw = nullptr;
    const int rc = swr_alloc_set_opts2(&swr_raw, &out_layout, AV_SAMPLE_FMT_S16, OUT_RATE, &in_layout,
                                       d.dec->sample_fmt, d.in_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    d.swr.reset(swr_raw);
    // FFmpeg spreads a mono channel over both sides 3 dB down; SDL2_mixer copies it at full level.
    // Do as SDL does, so a mono song is as loud as it always was.
    if (d.swr && d.in_channels == 1) {
        const double both_sides[2] = {1.0, 1.0};
        swr_set_matrix(d.swr.get(), both_sides, 1);
    }
    if (rc < 0 || !d.swr || swr_init(d.swr.get()) < 0)
        return quoted(path) + ": the sound could not be converted.";
    return {};
}

// Moves the clip's sound from the file to the sink. Output frames are counted from the start of the
// track, so frames before the start offset are dropped exactly, whatever frame boundary the seek
// landed on.
class Pump {
  public:
    Pump(Decoding& d, const ClipSink& sink, double start_s, double length_s)
        : d_(d), sink_(sink), skip_until_(static_cast<int64_t>(std::llround(start_s * OUT_RATE))),
          want_frames_(static_cast<int64_t>(std::llround(length_s * OUT_RATE))) {}

    // Decodes until the clip is whole, the input ends or the sink goes away. Empty, or why it stopped
    // before any of these.
    std::string run(const std::string& path, Deadline deadline, AVPacket* pkt, AVFrame* frame) {
        bool input_done = false;
        std::string stopped_why;
        while (!whole() && !input_done && !reader_gone_ && stopped_why.empty()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return quoted(path) + " took too long to decode: the file may be damaged.";
            if (av_read_frame(d_.fmt.get(), pkt) < 0) {
                input_done = true;
                avcodec_send_packet(d_.dec.get(), nullptr);
            } else if (pkt->stream_index != d_.idx) {
                av_packet_unref(pkt);
                continue;
            } else {
                avcodec_send_packet(d_.dec.get(), pkt); // a damaged packet is skipped, not fatal
                av_packet_unref(pkt);
            }
            stopped_why = take_frames(path, frame);
        }
        return stopped_why;
    }
    // What the resampler still holds, once sound has come.
    void flush() {
        if (out_pos_ >= 0)
            convert(nullptr);
    }
    bool whole() const { return kept_ >= want_frames_; }
    bool reader_gone() const { return reader_gone_; }
    int64_t kept() const { return kept_; }

  private:
    std::string take_frames(const std::string& path, AVFrame* frame) {
        while (!whole() && !reader_gone_ && avcodec_receive_frame(d_.dec.get(), frame) >= 0) {
            // A stream that changes its form midway would need a new converter: the clip ends here.
            if (frame->sample_rate != d_.in_rate || frame->ch_layout.nb_channels != d_.in_channels) {
                av_frame_unref(frame);
                return quoted(path) + " changes its sound format midway: the file is damaged.";
            }
            if (out_pos_ < 0) {
                const int64_t pts = frame->best_effort_timestamp;
                const double at_s =
                    pts == AV_NOPTS_VALUE ? 0.0 : std::max(0.0, pts * av_q2d(d_.st->time_base));
                out_pos_ = static_cast<int64_t>(std::llround(at_s * OUT_RATE));
            }
            convert(frame);
            av_frame_unref(frame);
        }
        return {};
    }

    void convert(const AVFrame* f) {
        const int cap = swr_get_out_samples(d_.swr.get(), f ? f->nb_samples : 0);
        if (cap <= 0)
            return;
        conv_.resize(static_cast<size_t>(cap) * OUT_BYTES_PER_FRAME);
        uint8_t* outp = conv_.data();
        const int got =
            swr_convert(d_.swr.get(), &outp, cap, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                        f ? f->nb_samples : 0);
        take(conv_.data(), got);
    }

    void take(const uint8_t* data, int frames) {
        if (frames <= 0)
            return;
        int64_t from = 0;
        if (out_pos_ < skip_until_)
            from = std::min<int64_t>(frames, skip_until_ - out_pos_);
        const int64_t n = std::min<int64_t>(frames - from, want_frames_ - kept_);
        if (n > 0) {
            if (!sink_.on_pcm(reinterpret_cast<const char*>(data + from * OUT_BYTES_PER_FRAME),
                              static_cast<std::size_t>(n * OUT_BYTES_PER_FRAME)))
                reader_gone_ = true;
            kept_ += n;
        }
        out_pos_ += frames;
    }

    Decoding& d_;
    const ClipSink& sink_;
    const int64_t skip_until_;
    const int64_t want_frames_;
    int64_t out_pos_ = -1; // output frame index (from the track's start) of the next converted frame
    int64_t kept_ = 0;
    bool reader_gone_ = false;
    std::vector<uint8_t> conv_;
};
} // namespace

std::string track_length_text(double seconds) {
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 60, whole % 60);
    return buf;
}

ClipOutcome decode_clip(const ClipRequest& request, const ClipSink& sink) {
    const std::string& path = request.path;
    const double start_s = std::max(0.0, request.start_s);
    const double length_s = std::clamp(request.length_s, 0.0, MAX_CLIP_S);
    auto deadline = request.deadline;

    Decoding d;
    if (auto why = open_input(path, &deadline, d); !why.empty())
        return {why};
    if (auto why = choose_stream(path, d); !why.empty())
        return {why};
    const double track_length_s = stream_length_s(d.fmt.get(), d.st);
    if (track_length_s >= 0 && start_s >= track_length_s) {
        sink.on_opened(track_length_s); // the console words this for the host with the song's title
        return {quoted(path) + " is only " + track_length_text(track_length_s) +
                " long, so it cannot start " + number_text(start_s) + " seconds in."};
    }
    if (auto why = open_decoder(path, d); !why.empty())
        return {why};
    if (auto why = open_converter(path, d); !why.empty())
        return {why};

    if (start_s > 0) {
        const int64_t ts =
            av_rescale_q(static_cast<int64_t>(start_s * AV_TIME_BASE), AV_TIME_BASE_Q, d.st->time_base);
        if (av_seek_frame(d.fmt.get(), d.idx, ts, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(d.dec.get());
    }
    sink.on_opened(track_length_s);

    std::unique_ptr<AVPacket, PacketCloser> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!pkt || !frame)
        return {quoted(path) + " could not be decoded: out of memory."};
    Pump pump(d, sink, start_s, length_s);
    const std::string stopped_why = pump.run(path, deadline, pkt.get(), frame.get());
    if (pump.reader_gone())
        return {};
    if (!pump.whole() && stopped_why.empty())
        pump.flush();

    if (pump.kept() == 0)
        return {stopped_why.empty()
                    ? quoted(path) + " has no sound to play " + number_text(start_s) + " seconds in."
                    : stopped_why};
    // Sound went out. Ending at the track's end is the clip the file has; stopping before it is not.
    if (!stopped_why.empty())
        return {stopped_why, true};
    return {};
}

} // namespace decoder
