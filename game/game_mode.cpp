/*
 * Maps each game mode to its one display text and back; the reverse lookup compares against those
 * same texts, so the two directions always agree.
 */
#include "game/game_mode.h"

QString game_mode_text(GameMode mode) {
    switch (mode) {
    case GameMode::Single:
        return QStringLiteral("SINGLE BINGO");
    case GameMode::Double:
        return QStringLiteral("DOUBLE BINGO");
    case GameMode::Blackout:
        return QStringLiteral("BLACKOUT BINGO");
    }
    return {};
}

std::optional<GameMode> game_mode_from_text(const QString& text) {
    for (const GameMode mode : GAME_MODES)
        if (text == game_mode_text(mode))
            return mode;
    return std::nullopt;
}
