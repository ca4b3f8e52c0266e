#include "play/audio_mixer.h"
#include <SDL.h>
#include <SDL_mixer.h>

Result<std::unique_ptr<AudioMixer>> AudioMixer::open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Result<std::unique_ptr<AudioMixer>>::fail(
            QStringLiteral("The sound system could not start: %1").arg(QString::fromUtf8(SDL_GetError())));
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512) != 0) {
        const QString why = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Result<std::unique_ptr<AudioMixer>>::fail(QStringLiteral("The audio output could not open: %1").arg(why));
    }
    Mix_AllocateChannels(8);
    return Result<std::unique_ptr<AudioMixer>>::ok(std::unique_ptr<AudioMixer>(new AudioMixer()));
}

AudioMixer::~AudioMixer() {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    if (win_chunk_)
        Mix_FreeChunk(win_chunk_);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Status AudioMixer::load_win_sound(const QString& path) {
    SDL_RWops* rw = SDL_RWFromFile(path.toUtf8().constData(), "rb");
    if (!rw)
        return Status::failure(QStringLiteral("\"%1\" could not be opened: %2").arg(path, QString::fromUtf8(SDL_GetError())));
    Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk)
        return Status::failure(QStringLiteral("\"%1\" is not a sound the program can play: %2")
                                   .arg(path, QString::fromUtf8(Mix_GetError())));
    if (win_chunk_)
        Mix_FreeChunk(win_chunk_);
    win_chunk_ = chunk;
    return Status::success();
}

void AudioMixer::play_win_sound() {
    if (win_chunk_)
        Mix_PlayChannel(-1, win_chunk_, 0);
}
