#pragma once
// The secret code printed on a card while phones are on: the only thing that opens the card on a
// phone, so a card number alone opens nothing. Random from the operating system, in an alphabet a
// person cannot misread (no 0/O, no 1/I/L), 10 symbols of 31: about 49.5 bits.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr std::string_view JOIN_CODE_ALPHABET = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr int JOIN_CODE_LENGTH = 10;

// A source of uniformly random 32-bit numbers.
using CodeRandom = std::function<std::uint32_t()>;
// The operating system's generator.
CodeRandom system_code_random();

// A new code; every symbol equally likely (no modulo bias).
std::string make_join_code(const CodeRandom& random);

// Exactly JOIN_CODE_LENGTH symbols of the alphabet.
bool is_join_code(std::string_view text);

// What a person typed, as a code: small letters raised, blanks and dashes dropped. Not checked.
std::string normalise_join_code(std::string_view typed);

// Equal texts, compared in a time that depends only on the lengths, so the time of an answer tells
// nothing about how much of a guess was right.
bool same_join_code(std::string_view a, std::string_view b);

// "ABCDE-FGHJK": the printed form, easier to read out and to type.
std::string printed_join_code(std::string_view code);
