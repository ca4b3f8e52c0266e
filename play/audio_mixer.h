#pragma once
// The audio device and what plays on it. One object per application; it opens the device when made
// and closes it when destroyed. UI thread only.
#include "app/result.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

struct Mix_Chunk;
struct _Mix_Music;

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
    // Loads the file by its content and plays it once from `start_s` seconds in, fading in over
    // `fade_in_ms`. A file SDL2_mixer cannot read (AAC) is decoded by FFmpeg: `clip_s` seconds from
    // the start, or the rest of the track (at most ten minutes) when not given. A start at or past the
    // end of the track fails with a message naming `name` and the track's length.
    Status play_music(const QString& path, const QString& name, int start_s, int fade_in_ms,
                      std::optional<double> clip_s = std::nullopt);
    void pause_music();
    // Continues where the pause left off, without a new fade-in.
    void resume_music();
    void halt_music();
    // Fades out over `fade_ms`; the music stops at the end of the fade. 0 or less stops at once.
    void fade_out_music(int fade_ms);
    // 0.0 to 1.0. Lasts across songs until set again.
    void set_music_volume(double volume);
    double music_volume() const { return volume_; }
    // A music stream is loaded and neither stopped nor finished (it may be paused).
    bool music_playing() const;
    bool music_paused() const;
    // Whether the last started music went through the FFmpeg decoder.
    bool last_music_decoded() const { return decoded_; }

    // Counts the mixed output buffers that held a sound above silence; lets a caller learn when the
    // listener first hears something. Written on SDL's audio thread.
    std::uint64_t audible_buffers() const { return audible_buffers_->load(); }

  private:
    AudioMixer() = default;
    void free_music();
    Mix_Chunk* win_chunk_ = nullptr;
    _Mix_Music* music_ = nullptr;
    QByteArray decoded_wav_; // must outlive `music_`, which reads from it
    bool decoded_ = false;
    double volume_ = 1.0;
    std::shared_ptr<std::atomic<std::uint64_t>> audible_buffers_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};
