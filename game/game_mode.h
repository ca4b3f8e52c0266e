#pragma once
// The three patterns a game is played to. Each has one text, shown to the host and the room and
// stored in the settings file; nothing else spells it.
#include <QString>
#include <array>
#include <optional>

// In the order the live counts keep them.
enum class GameMode { Single = 0, Double = 1, Blackout = 2 };

inline constexpr std::array<GameMode, 3> GAME_MODES{GameMode::Single, GameMode::Double, GameMode::Blackout};

// "SINGLE BINGO", "DOUBLE BINGO", "BLACKOUT BINGO".
QString game_mode_text(GameMode mode);

// The mode of exactly that text; none for any other text ("single bingo" included).
std::optional<GameMode> game_mode_from_text(const QString& text);
