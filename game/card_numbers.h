#pragma once
// Card numbers are kept as decimal text, so a number of any length neither overflows nor wraps.
#include "game/card_types.h"
#include <QString>
#include <cstdint>
#include <optional>

// True for a non-empty text of ASCII digits only.
bool is_decimal_text(const QString& text);

// A text of ASCII digits written without leading zeros ("0012" -> "12", "000" -> "0"); nullopt for
// anything else, including an empty text.
std::optional<QString> card_key(const QString& digits);

// `number` (decimal text without leading zeros) plus `amount`.
QString decimal_plus(const QString& number, std::uint64_t amount);

// The number after the highest card number of `cards` that consists of digits only, or "1" when
// there is none. Keys such as "x7" are ignored; "007" counts as 7.
QString next_card_number(const GameCards& cards);

// The game name with < > : " / \ | ? * and control characters removed and every space replaced by
// an underscore.
QString clean_card_file_stem(const QString& game_name);

// "{clean name}_Cards_{first}_to_{last}.pdf".
QString card_file_name(const QString& game_name, const QString& first, const QString& last);
