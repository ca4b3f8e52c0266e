#pragma once
// The audio device and what plays on it. One object per application; it opens the device when made
// and closes it when destroyed. UI thread only.
#include "base/result.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

struct Mix_Chunk;
struct _Mix_Music;
class DecodeRun;

// A clip the decoding helper is making for a song start (AudioMixer::request_music). A request that is
// dropped without being played ends its helper: nothing of it may sound later. Move-only, so that no
// copy can end the helper of the request it came from.
struct MusicRequest {
    MusicRequest() = default;
    MusicRequest(MusicRequest&& other) noexcept = default;
    MusicRequest& operator=(MusicRequest&& other) noexcept;
    MusicRequest(const MusicRequest&) = delete;
    MusicRequest& operator=(const MusicRequest&) = delete;
    ~MusicRequest();

    std::shared_ptr<DecodeRun> run; // taken by AudioMixer::play_requested
    QString path;
    QString shown; // the song's name in messages
    int start_s = 0;
    int fade_in_ms = 0;
    double clip_s = 0;           // what the helper was asked for
    std::size_t first_bytes = 0; // the PCM of the first second (all of a shorter clip)
    int start_wait_ms = 0;
    // Any thread: waits until the first second has come or the helper has ended, at most
    // `start_wait_ms`. False when that time ran out first.
    bool wait_first_second() const;
};

class AudioMixer {
  public:
    // Opens the default output at 44100 Hz, signed 16-bit, stereo, 512-sample buffer.
    static Result<std::unique_ptr<AudioMixer>> open();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Loads a WAV (by content) as the win sound.
    Status load_win_sound(const QString& path);
    bool has_win_sound() const { return win_chunk_ != nullptr; }
    // Plays the win sound on its own channel, over whatever music is paused or playing.
    void play_win_sound();

    // Music: one stream at a time.
    // Plays `clip_s` seconds of the file from `start_s` seconds in (the rest of the track, at most ten
    // minutes, when not given), fading in over `fade_in_ms`. The decoding helper decodes the file in its
    // own process; playing starts once its first second has come (a wait bounded by the helper's start
    // wait) and the rest streams in while it plays. SDL2_mixer itself only ever reads the PCM the
    // helper made. A file that cannot be played, a start at or past the track's end, and a helper
    // that crashes, hangs, runs out of its limits or is missing fail with a readable message.
    // Waits on the calling thread: a song start of the show uses the two steps below instead.
    Status play_music(const QString& path, const QString& name, int start_s, int fade_in_ms,
                      std::optional<double> clip_s = std::nullopt);
    // The same in two steps, so the wait for the first second can happen off the UI thread: the request
    // starts the helper and returns at once (failing at once for a missing file or a negative start);
    // once MusicRequest::wait_first_second has returned on any thread, play_requested plays the clip or
    // says why it cannot. The music playing now is left alone until play_requested.
    Result<MusicRequest> request_music(const QString& path, const QString& name, int start_s, int fade_in_ms,
                                       std::optional<double> clip_s = std::nullopt) const;
    // `in_time` is what wait_first_second returned. Takes the request's decoder over on success.
    Status play_requested(MusicRequest& request, bool in_time);
    void pause_music();
    // Continues where the pause left off, without a new fade-in.
    void resume_music();
    void halt_music();
    // Fades out over `fade_ms`; the music stops at the end of the fade. 0 or less stops at once.
    void fade_out_music(int fade_ms);
    // 0.0 to 1.0 (talkover sets 0.1). Lasts across songs until set again.
    void set_music_volume(double volume);
    double music_volume() const { return volume_; }
    // The current track's own gain (from its measured loudness), multiplied with the music volume:
    // 0.0 to 4.0, samples beyond full scale are held at full scale. Applies to what is played from now
    // on, and lasts until set again.
    void set_track_gain(double gain);
    double track_gain() const { return track_gain_->load(); }
    // A music stream is loaded and neither stopped nor finished (it may be paused).
    bool music_playing() const;
    bool music_paused() const;
    // Whether the last started music was decoded by the decoding helper (every song is).
    bool last_music_decoded() const { return decoded_; }

    // Counts the mixed output buffers that held a sound above silence; lets a caller learn when the
    // listener first hears something. Written on SDL's audio thread.
    std::uint64_t audible_buffers() const { return audible_buffers_->load(); }

  private:
    AudioMixer() = default;
    void free_music();
    Mix_Chunk* win_chunk_ = nullptr;
    _Mix_Music* music_ = nullptr;
    std::shared_ptr<class DecodeRun> stream_; // the helper feeding `music_`; ended when the music is freed
    bool decoded_ = false;
    double volume_ = 1.0;
    // Read by SDL's audio thread while it scales the samples it pulls from the stream.
    std::shared_ptr<std::atomic<double>> track_gain_ = std::make_shared<std::atomic<double>>(1.0);
    std::shared_ptr<std::atomic<std::uint64_t>> audible_buffers_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};
