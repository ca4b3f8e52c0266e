#pragma once
// The audio device and what plays on it. One object per application; it opens the device when made
// and closes it when destroyed. UI thread only.
#include "app/result.h"
#include <QString>
#include <memory>

struct Mix_Chunk;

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

  private:
    AudioMixer() = default;
    Mix_Chunk* win_chunk_ = nullptr;
};
