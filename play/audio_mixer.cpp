/*
 * Drives the SDL2_mixer device for one win sound and one music stream, with an FFmpeg fallback for
 * music that SDL2_mixer cannot load or cannot seek in. open() starts the audio subsystem, opens
 * the device and hooks a post-mix callback that counts audible buffers into a shared atomic; the
 * destructor undoes these steps in reverse order. play_music first lets SDL2_mixer read the file
 * itself, and on a failed load or seek decodes a clip into an in-memory WAV that then backs the
 * music stream. The volume lives in volume_ and is applied again after each start.
 */
#include "play/audio_mixer.h"
#include "play/clip_decoder.h"
#include <SDL.h>
#include <SDL_mixer.h>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {
// Runs on SDL's audio thread: only looks at the samples and bumps an atomic counter.
void SDLCALL count_audible(void* udata, Uint8* stream, int len) {
    // The device was opened as signed 16-bit, so the byte count halves into a sample count; an odd
    // trailing byte is ignored.
    const auto* s = reinterpret_cast<const Sint16*>(stream);
    const int n = len / 2;
    for (int i = 0; i < n; ++i) {
        // One sample beyond ±64 is enough to count the whole buffer once, and scanning stops
        // there; a buffer whose samples all lie within ±64 adds nothing.
        if (s[i] > 64 || s[i] < -64) {
            static_cast<std::atomic<std::uint64_t>*>(udata)->fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// Cap for the decoded fallback clip: it is the length used when no clip_s is given and the upper
// clamp for one that is.
constexpr double MAX_DECODED_S = 600.0;
} // namespace

Result<std::unique_ptr<AudioMixer>> AudioMixer::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Result<std::unique_ptr<AudioMixer>>::fail(
            QStringLiteral("The sound system could not start: %1").arg(QString::fromUtf8(SDL_GetError())));
    // On failure the audio subsystem started above is shut again, and the mixer's error text is
    // taken before that shutdown.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512) != 0) {
        const QString why = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Result<std::unique_ptr<AudioMixer>>::fail(QStringLiteral("The audio output could not open: %1").arg(why));
    }
    Mix_AllocateChannels(8);
    std::unique_ptr<AudioMixer> mixer(new AudioMixer());
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    // The counter belongs to a shared_ptr member, so the address handed to the audio thread stays
    // fixed for the mixer's life.
    Mix_SetPostMix(count_audible, mixer->audible_buffers_.get());
    return Result<std::unique_ptr<AudioMixer>>::ok(std::move(mixer));
}

AudioMixer::~AudioMixer() {
    // The callback is unhooked first so the audio thread stops touching the counter, and channels
    // are halted before the chunk they may be playing is freed.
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
        return Status::failure(QStringLiteral("\"%1\" could not be opened: %2").arg(path, QString::fromUtf8(SDL_GetError())));
    // The 1 passes rw to SDL_mixer, which closes it.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk)
        return Status::failure(QStringLiteral("\"%1\" is not a sound the program can play: %2")
                                   .arg(path, QString::fromUtf8(Mix_GetError())));
    // The old chunk is freed only once the new one has loaded, so a failed load keeps the previous
    // win sound.
    if (win_chunk_)
        Mix_FreeChunk(win_chunk_);
    win_chunk_ = chunk;
    return Status::success();
}

void AudioMixer::play_win_sound() {
    // Channel -1 takes the first free one of the eight allocated in open(); with all busy, nothing
    // plays.
    if (win_chunk_)
        Mix_PlayChannel(-1, win_chunk_, 0);
}

void AudioMixer::free_music() {
    if (!music_)
        return;
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
    decoded_wav_.clear(); // only now: the music read from it until it was freed
}

Status AudioMixer::play_music(const QString& path, const QString& name, int start_s, int fade_in_ms,
                              std::optional<double> clip_s) {
    // The previous stream is freed before any check, so even a failed call leaves no music loaded
    // and decoded_ false.
    free_music();
    decoded_ = false;
    const QString shown = name.isEmpty() ? QFileInfo(path).fileName() : name;
    if (start_s < 0)
        return Status::failure(QStringLiteral("\"%1\" cannot start %2 seconds before its beginning.").arg(shown).arg(-start_s));
    if (!QFileInfo(path).isFile())
        return Status::failure(QStringLiteral("The audio file of \"%1\" was not found: %2").arg(shown, path));
    const auto too_short = [&](double length_s) {
        return Status::failure(QStringLiteral("\"%1\" is only %2 long, so it cannot start %3 seconds in.")
                                   .arg(shown, format_track_length(length_s))
                                   .arg(start_s));
    };

    // By content, not by extension: a misnamed file or Opus in .ogg still finds its decoder.
    if (SDL_RWops* rw = SDL_RWFromFile(path.toUtf8().constData(), "rb"))
        music_ = Mix_LoadMUS_RW(rw, 1);
    if (music_) {
        // A length of 0 or less means the format could not tell; FFmpeg's probe is tried, and if
        // that also fails the start is left for the seek below to judge.
        double length_s = Mix_MusicDuration(music_);
        if (length_s <= 0) {
            if (auto probed = probe_track_length_s(path))
                length_s = *probed;
        }
        // Example: a 187-second track asked to start at 200 fails with a message stating "3:07".
        if (length_s > 0 && start_s >= length_s) {
            free_music();
            return too_short(length_s);
        }
        // Loops of 1 plays the track once; a negative fade time is passed on as 0.
        if (Mix_FadeInMusicPos(music_, 1, std::max(0, fade_in_ms), start_s) == 0) {
            Mix_VolumeMusic(static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
            return Status::success();
        }
        // The decoder could not seek there (some WAV forms): let FFmpeg cut the clip instead.
        free_music();
    }

    // Example: clip_s 30 decodes 30 seconds, clip_s 900 is cut to 600, and without clip_s up to
    // 600 seconds from the start are decoded.
    const double want_s = clip_s ? std::clamp(*clip_s, 0.0, MAX_DECODED_S) : MAX_DECODED_S;
    auto clip = decode_clip_to_wav(path, start_s, want_s);
    if (!clip) {
        // The decoder's own text names the file; the track's length is stated when the start is past it.
        auto length = probe_track_length_s(path);
        if (length && start_s >= *length)
            return too_short(*length);
        return Status::failure(clip.error);
    }
    // The stream reads straight from this buffer's memory, which is why free_music clears it only
    // after Mix_FreeMusic.
    decoded_wav_ = std::move(clip->wav);
    // The int size holds the largest clip: 600 s × 44100 frames × 4 bytes is 105,840,000 bytes
    // plus the 44-byte header.
    SDL_RWops* mem = SDL_RWFromConstMem(decoded_wav_.constData(), static_cast<int>(decoded_wav_.size()));
    music_ = mem ? Mix_LoadMUS_RW(mem, 1) : nullptr;
    if (!music_) {
        decoded_wav_.clear();
        return Status::failure(
            QStringLiteral("\"%1\" could not be played: %2").arg(shown, QString::fromUtf8(Mix_GetError())));
    }
    decoded_ = true;
    // Position 0, because the decoded clip already begins at start_s.
    if (Mix_FadeInMusicPos(music_, 1, std::max(0, fade_in_ms), 0.0) != 0) {
        const QString why = QString::fromUtf8(Mix_GetError());
        free_music();
        return Status::failure(QStringLiteral("\"%1\" could not be played: %2").arg(shown, why));
    }
    Mix_VolumeMusic(static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
    return Status::success();
}

void AudioMixer::pause_music() { Mix_PauseMusic(); }
void AudioMixer::resume_music() { Mix_ResumeMusic(); }
void AudioMixer::halt_music() { Mix_HaltMusic(); }

void AudioMixer::fade_out_music(int fade_ms) {
    if (fade_ms <= 0)
        Mix_HaltMusic();
    else
        Mix_FadeOutMusic(fade_ms);
}

// Example: 1.5 is clamped to 1.0, giving the full MIX_MAX_VOLUME; 0.5 gives half of it, rounded.
void AudioMixer::set_music_volume(double volume) {
    volume_ = std::clamp(volume, 0.0, 1.0);
    Mix_VolumeMusic(static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

bool AudioMixer::music_playing() const { return Mix_PlayingMusic() != 0; }
bool AudioMixer::music_paused() const { return Mix_PausedMusic() != 0; }
