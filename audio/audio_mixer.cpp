/*
 * Plays songs by streaming PCM from a decoding helper (DecodeRun) into SDL2_mixer through a custom
 * SDL_RWops. That RWops presents the PCM as a WAV file: a 44-byte header built in memory, then the
 * helper's samples, read on demand. request_music starts the helper. play_requested checks that
 * the first second arrived, wraps the run in such a stream, loads it as music and fades it in.
 * free_music tears it down again. The track gain is an atomic shared by the mixer and each stream
 * and applied on the audio thread while reading; a post-mix callback counts audible buffers.
 */
#include "audio/audio_mixer.h"
#include "audio/decode_client.h"
#include "audio/decode_process.h"
#include <QFileInfo>
#include <SDL.h>
#include <SDL_mixer.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {
// Runs on SDL's audio thread: only looks at the samples and bumps an atomic counter.
void SDLCALL count_audible(void* udata, Uint8* stream, int len) {
    // The device is opened as signed 16-bit, so the buffer is read as len/2 samples.
    const auto* s = reinterpret_cast<const Sint16*>(stream);
    const int n = len / 2;
    for (int i = 0; i < n; ++i) {
        // Returns at the first sample beyond ±64, so the counter grows by one per buffer, not per
        // loud sample.
        if (s[i] > 64 || s[i] < -64) {
            static_cast<std::atomic<std::uint64_t>*>(udata)->fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// Used both as the clip length when none is given and as the cap on a given one.
constexpr double MAX_DECODED_S = 600.0;
constexpr double MAX_TRACK_GAIN = 4.0;
constexpr int WARM_HELPER_WAIT_MS = 1500;
// Two channels of two bytes each; a second is 176400 bytes.
constexpr std::size_t PCM_BYTES_PER_FRAME = 4;
constexpr std::size_t PCM_BYTES_PER_SECOND = 44100 * PCM_BYTES_PER_FRAME;
constexpr Sint64 WAV_HEADER_BYTES = 44;
// How long SDL's audio thread waits for PCM the helper has not written yet before it plays silence
// in its place: a helper decodes far faster than real time, so only a stalled one is ever waited for.
constexpr auto STALL_WAIT = std::chrono::milliseconds(40);

// Partial frames round up. For example, 2.5 s gives 110250 frames, or 441000 bytes; a negative
// time gives 0.
std::size_t pcm_bytes_for(double seconds) {
    return static_cast<std::size_t>(std::ceil(std::max(0.0, seconds) * 44100.0)) * PCM_BYTES_PER_FRAME;
}

// Writes little-endian, the byte order of WAV header fields.
void put_u32(char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// What SDL2_mixer reads as a WAV file: a header made here, then the helper's PCM as it comes. The
// header states the whole clip asked for; a track that ends sooner ends the stream at what came.
struct PcmStream {
    // The stream holds its own share of the run, so the PCM stays readable until SDL_mixer closes
    // the stream.
    std::shared_ptr<DecodeRun> run;
    // The same atomic as AudioMixer::track_gain_, so set_track_gain reaches a clip that is already
    // playing.
    std::shared_ptr<std::atomic<double>> gain;
    char header[WAV_HEADER_BYTES] = {};
    // data_bytes is the clip size declared in the header. pos counts from the start of the header.
    Sint64 data_bytes = 0;
    Sint64 pos = 0;
};

PcmStream* stream_of(SDL_RWops* rw) {
    return static_cast<PcmStream*>(rw->hidden.unknown.data1);
}

Sint64 SDLCALL stream_size(SDL_RWops* rw) {
    // The declared size, not what the helper has produced so far.
    return WAV_HEADER_BYTES + stream_of(rw)->data_bytes;
}

Sint64 SDLCALL stream_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    PcmStream* s = stream_of(rw);
    Sint64 to = offset;
    if (whence == RW_SEEK_CUR)
        to += s->pos;
    else if (whence == RW_SEEK_END)
        to += WAV_HEADER_BYTES + s->data_bytes;
    // A seek past the end is accepted; reads there return 0. A negative target returns
    // SDL_SetError's -1.
    if (to < 0)
        return SDL_SetError("seek before the start");
    s->pos = to;
    return to;
}

// SDL's audio thread. Blocks at most STALL_WAIT for PCM still to come.
size_t SDLCALL stream_read(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
    PcmStream* s = stream_of(rw);
    if (size == 0 || maxnum == 0)
        return 0;
    char* out = static_cast<char*>(ptr);
    const Sint64 end = WAV_HEADER_BYTES + s->data_bytes;
    // Clamped to what remains of the declared stream. For example, with pos 44, data_bytes 100 and
    // 256 bytes asked, want is 100.
    Sint64 want = std::min<Sint64>(static_cast<Sint64>(size * maxnum), std::max<Sint64>(0, end - s->pos));
    std::size_t done = 0;
    // The header bytes are served from memory before any PCM.
    if (want > 0 && s->pos < WAV_HEADER_BYTES) {
        const Sint64 n = std::min(want, WAV_HEADER_BYTES - s->pos);
        std::memcpy(out, s->header + s->pos, static_cast<size_t>(n));
        s->pos += n;
        want -= n;
        done += static_cast<std::size_t>(n);
    }
    if (want > 0) {
        const auto offset = static_cast<std::size_t>(s->pos - WAV_HEADER_BYTES);
        const auto n = static_cast<std::size_t>(want);
        // Copies what the helper already has, then waits up to STALL_WAIT once and copies again.
        std::size_t got = s->run->copy(offset, out + done, n);
        if (got < n && !s->run->finished()) {
            s->run->wait_for(offset + n, STALL_WAIT);
            got += s->run->copy(offset + got, out + done + got, n - got);
            // A finished helper's short read is left short, so the stream ends where the track
            // did.
            if (got < n && !s->run->finished()) {
                std::memset(out + done + got, 0, n - got); // a stalled helper: silence keeps the clock
                got = n;
            }
        }
        // Read once per call. With gain 2.0, a sample of 20000 becomes 40000 and is held at 32767.
        const double gain = s->gain->load(std::memory_order_relaxed);
        if (gain != 1.0) {
            auto* samples = reinterpret_cast<Sint16*>(out + done);
            for (std::size_t i = 0; i < got / 2; ++i)
                samples[i] = static_cast<Sint16>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
        }
        s->pos += static_cast<Sint64>(got);
        done += got;
    }
    return done / size;
}

size_t SDLCALL stream_write(SDL_RWops*, const void*, size_t, size_t) {
    SDL_SetError("the clip stream is read-only");
    return 0;
}

// Deletes the PcmStream, dropping its share of the run, and frees the RWops. It is reached through
// SDL_mixer because the music is loaded with freesrc set.
int SDLCALL stream_close(SDL_RWops* rw) {
    delete stream_of(rw);
    SDL_FreeRW(rw);
    return 0;
}

SDL_RWops* open_pcm_stream(std::shared_ptr<DecodeRun> run, std::size_t clip_bytes,
                           std::shared_ptr<std::atomic<double>> gain) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw)
        return nullptr;
    auto* s = new PcmStream;
    s->run = std::move(run);
    s->gain = std::move(gain);
    s->data_bytes = static_cast<Sint64>(std::min<std::size_t>(clip_bytes, 0x7fff0000u));
    // Standard 44-byte PCM WAV header: RIFF size 36 + data, 16-byte fmt chunk, format 1, 2
    // channels, 44100 Hz, 176400 bytes/s, 4-byte frames, 16 bits, then the data size. The
    // single-byte fields rely on the zero-initialised header for their upper bytes.
    char* h = s->header;
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, static_cast<std::uint32_t>(36 + s->data_bytes));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    h[20] = 1; // PCM
    h[22] = 2; // stereo
    put_u32(h + 24, 44100);
    put_u32(h + 28, 44100 * PCM_BYTES_PER_FRAME);
    h[32] = static_cast<char>(PCM_BYTES_PER_FRAME);
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, static_cast<std::uint32_t>(s->data_bytes));
    rw->size = stream_size;
    rw->seek = stream_seek;
    rw->read = stream_read;
    rw->write = stream_write;
    rw->close = stream_close;
    rw->type = SDL_RWOPS_UNKNOWN;
    // The callbacks find their PcmStream again through stream_of.
    rw->hidden.unknown.data1 = s;
    return rw;
}
} // namespace

Result<std::unique_ptr<AudioMixer>> AudioMixer::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Result<std::unique_ptr<AudioMixer>>::fail(
            QStringLiteral("The sound system could not start: %1").arg(QString::fromUtf8(SDL_GetError())));
    // On failure the audio subsystem is quit again, so each successful SDL_InitSubSystem is
    // balanced.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512) != 0) {
        const QString why = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Result<std::unique_ptr<AudioMixer>>::fail(
            QStringLiteral("The audio output could not open: %1").arg(why));
    }
    // Channels for chunks such as the win sound; music has its own stream.
    Mix_AllocateChannels(8);
    std::unique_ptr<AudioMixer> mixer(new AudioMixer());
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    // The callback gets a raw pointer into the mixer's counter; the destructor removes the
    // callback before that counter can go.
    Mix_SetPostMix(count_audible, mixer->audible_buffers_.get());
    // The first song should not wait for the helper's libraries to load (a bounded wait here, at start).
    warm_decoder_helper(DecoderOptions::current(), WARM_HELPER_WAIT_MS);
    return Result<std::unique_ptr<AudioMixer>>::ok(std::move(mixer));
}

AudioMixer::~AudioMixer() {
    // Removing the callback first stops the audio thread from touching audible_buffers_; channels
    // and music stop before their data is freed and the device closed.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    free_music();
    if (win_chunk_)
        Mix_FreeChunk(win_chunk_);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Status AudioMixer::load_win_sound(const QString& path) {
    SDL_RWops* rw = SDL_RWFromFile(path.toUtf8().constData(), "rb");
    if (!rw)
        return Status::failure(
            QStringLiteral("\"%1\" could not be opened: %2").arg(path, QString::fromUtf8(SDL_GetError())));
    // freesrc 1 closes rw even when loading fails.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk)
        return Status::failure(QStringLiteral("\"%1\" is not a sound the program can play: %2")
                                   .arg(path, QString::fromUtf8(Mix_GetError())));
    // The old chunk is freed only after a new one loaded, so a failed load keeps the previous win
    // sound.
    if (win_chunk_)
        Mix_FreeChunk(win_chunk_);
    win_chunk_ = chunk;
    return Status::success();
}

void AudioMixer::play_win_sound() {
    // Channel -1 plays on the first free channel.
    if (win_chunk_)
        Mix_PlayChannel(-1, win_chunk_, 0);
}

void AudioMixer::free_music() {
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_); // closes the stream reader, which holds its own share of the run
        music_ = nullptr;
    }
    if (stream_) {
        stream_->stop(); // the rest of the clip is no longer wanted
        stream_.reset();
    }
}

MusicRequest& MusicRequest::operator=(MusicRequest&& other) noexcept {
    // Stops this request's own helper before taking the other's, so the dropped clip can never
    // sound. The moved-from shared_ptr is left empty, so the source's destructor stops nothing.
    if (this != &other) {
        if (run)
            run->stop();
        run = std::move(other.run);
        path = std::move(other.path);
        shown = std::move(other.shown);
        start_s = other.start_s;
        fade_in_ms = other.fade_in_ms;
        clip_s = other.clip_s;
        first_bytes = other.first_bytes;
        start_wait_ms = other.start_wait_ms;
    }
    return *this;
}

MusicRequest::~MusicRequest() {
    if (run)
        run->stop();
}

bool MusicRequest::wait_first_second() const {
    // Needs a request that still holds its run.
    return run->wait_for(first_bytes, std::chrono::milliseconds(start_wait_ms));
}

Result<MusicRequest> AudioMixer::request_music(const QString& path, const QString& name, int start_s,
                                               int fade_in_ms, std::optional<double> clip_s) const {
    MusicRequest request;
    request.path = path;
    // The file name stands in when no display name is given.
    request.shown = name.isEmpty() ? QFileInfo(path).fileName() : name;
    if (start_s < 0)
        return Result<MusicRequest>::fail(
            QStringLiteral("\"%1\" cannot start %2 seconds before its beginning.")
                .arg(request.shown)
                .arg(-start_s));
    if (!QFileInfo(path).isFile())
        return Result<MusicRequest>::fail(
            QStringLiteral("The audio file of \"%1\" was not found: %2").arg(request.shown, path));
    request.start_s = start_s;
    request.fade_in_ms = std::max(0, fade_in_ms);
    // An absent clip means MAX_DECODED_S; a given one is clamped to 0…600.
    request.clip_s = clip_s ? std::clamp(*clip_s, 0.0, MAX_DECODED_S) : MAX_DECODED_S;
    const DecoderOptions options = DecoderOptions::current();
    request.start_wait_ms = options.start_wait_ms;
    // For example, a 0.5 s clip needs 88200 bytes; any clip of a second or more needs 176400.
    request.first_bytes = std::min<std::size_t>(PCM_BYTES_PER_SECOND, pcm_bytes_for(request.clip_s));
    // The helper starts here, while the music playing now is left alone.
    request.run = DecodeRun::start(path, start_s, request.clip_s, options);
    return Result<MusicRequest>::ok(std::move(request));
}

Status AudioMixer::play_music(const QString& path, const QString& name, int start_s, int fade_in_ms,
                              std::optional<double> clip_s) {
    auto request = request_music(path, name, start_s, fade_in_ms, clip_s);
    if (!request) {
        // A failed request still stops the current music, so a failed start leaves silence and
        // last_music_decoded() false.
        free_music();
        decoded_ = false;
        return Status::failure(request.error);
    }
    const bool in_time = request->wait_first_second();
    return play_requested(*request, in_time);
}

Status AudioMixer::play_requested(MusicRequest& request, bool in_time) {
    // Freed first, so every failure below leaves nothing playing.
    free_music();
    decoded_ = false;
    // The request no longer holds the run, so its destructor will not stop a clip that is about to
    // play.
    std::shared_ptr<DecodeRun> run = std::move(request.run);
    if (!run)
        return Status::failure(
            QStringLiteral("\"%1\" was not asked of the decoding helper.").arg(request.shown));
    if (!in_time) {
        run->stop();
        return Status::failure(
            QStringLiteral("The decoding helper gave no sound for \"%1\" within %2 seconds: the file "
                           "may be damaged.")
                .arg(QFileInfo(request.path).fileName())
                .arg(request.start_wait_ms / 1000.0));
    }
    // A helper that failed before the first second was complete is a song that cannot start; one that
    // fails later leaves a clip cut short.
    if (run->available() < request.first_bytes) {
        // For example, a 180 s track asked to start at 200 gives "only 3:00 long". An unknown
        // length (below 0) falls through to the helper's own message.
        if (auto why = run->failure()) {
            const double length_s = run->track_length_s();
            if (length_s >= 0 && request.start_s >= length_s)
                return Status::failure(
                    QStringLiteral("\"%1\" is only %2 long, so it cannot start %3 seconds in.")
                        .arg(request.shown, format_track_length(length_s))
                        .arg(request.start_s));
            return Status::failure(*why);
        }
    }
    if (run->available() == 0)
        return Status::failure(QStringLiteral("\"%1\" has no sound to play %2 seconds in.")
                                   .arg(request.shown)
                                   .arg(request.start_s));
    // The wait ended with less than its first second: the helper has finished, and a blip of sound
    // would count and reveal a song nobody heard.
    if (run->available() < request.first_bytes)
        return Status::failure(
            QStringLiteral("\"%1\" has less than a second of sound to play %2 seconds in: the "
                           "file is damaged or shorter than it claims.")
                .arg(request.shown)
                .arg(request.start_s));

    // The stream declares the whole requested clip and shares track_gain_.
    SDL_RWops* rw = open_pcm_stream(run, pcm_bytes_for(request.clip_s), track_gain_);
    // With freesrc 1, SDL_mixer closes rw, and so deletes the PcmStream, when the music is freed.
    // A null rw also ends in the failure below.
    music_ = rw ? Mix_LoadMUSType_RW(rw, MUS_WAV, 1) : nullptr;
    if (!music_) {
        run->stop();
        return Status::failure(QStringLiteral("\"%1\" could not be played: %2")
                                   .arg(request.shown, QString::fromUtf8(Mix_GetError())));
    }
    // Kept so free_music can stop the helper when the music goes.
    stream_ = std::move(run);
    decoded_ = true;
    // Plays once from position 0 of the stream, which already begins at start_s. On failure
    // free_music also stops the helper.
    if (Mix_FadeInMusicPos(music_, 1, request.fade_in_ms, 0.0) != 0) {
        const QString why = QString::fromUtf8(Mix_GetError());
        free_music();
        return Status::failure(QStringLiteral("\"%1\" could not be played: %2").arg(request.shown, why));
    }
    // The stored volume is set again after the start, so a volume set earlier, such as talkover's,
    // carries to the new song.
    Mix_VolumeMusic(static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
    return Status::success();
}

void AudioMixer::pause_music() {
    Mix_PauseMusic();
}
void AudioMixer::resume_music() {
    Mix_ResumeMusic();
}
void AudioMixer::halt_music() {
    Mix_HaltMusic();
}

void AudioMixer::fade_out_music(int fade_ms) {
    if (fade_ms <= 0)
        Mix_HaltMusic();
    else
        Mix_FadeOutMusic(fade_ms);
}

void AudioMixer::set_track_gain(double gain) {
    // Clamped to 0…4. stream_read picks up the new value on its next read.
    track_gain_->store(std::clamp(gain, 0.0, MAX_TRACK_GAIN));
}

void AudioMixer::set_music_volume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    // Scaled to SDL_mixer's 0…128. For example, 0.1 gives lround(12.8) = 13.
    Mix_VolumeMusic(static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

bool AudioMixer::music_playing() const {
    return Mix_PlayingMusic() != 0;
}
bool AudioMixer::music_paused() const {
    return Mix_PausedMusic() != 0;
}
