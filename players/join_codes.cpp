/*
 * Makes, checks, tidies, compares and prints join codes of JOIN_CODE_LENGTH symbols from
 * JOIN_CODE_ALPHABET. make_join_code draws from any CodeRandom, and system_code_random backs one
 * with a random_device. normalise_join_code drops spaces and dashes and upper-cases letters,
 * leaving text that is_join_code and same_join_code can judge.
 */
#include "players/join_codes.h"

#include <algorithm>
#include <memory>
#include <random>

CodeRandom system_code_random() {
    // The shared_ptr lets every copy of the returned function use the same device, which cannot
    // itself be copied.
    auto device = std::make_shared<std::random_device>();
    return [device] { return static_cast<std::uint32_t>((*device)()); };
}

std::string make_join_code(const CodeRandom& random) {
    const auto symbols = static_cast<std::uint32_t>(JOIN_CODE_ALPHABET.size());
    // The largest multiple of the alphabet's size below 2^32: values at or above it are drawn again.
    const std::uint32_t fair = UINT32_MAX - (UINT32_MAX % symbols);
    std::string code;
    while (int(code.size()) < JOIN_CODE_LENGTH) {
        const std::uint32_t value = random();
        // With 30 symbols, UINT32_MAX % 30 is 15, so fair is 4294967280; the 16 values above it
        // are redrawn, and each symbol gets exactly 143165576 values.
        if (value < fair)
            code += JOIN_CODE_ALPHABET[value % symbols];
    }
    return code;
}

bool is_join_code(std::string_view text) {
    if (int(text.size()) != JOIN_CODE_LENGTH)
        return false;
    for (const char c : text)
        if (JOIN_CODE_ALPHABET.find(c) == std::string_view::npos)
            return false;
    return true;
}

std::string normalise_join_code(std::string_view typed) {
    std::string code;
    for (const char c : typed) {
        if (c == ' ' || c == '-')
            continue;
        code += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (code.size() > 64)
            break; // long enough to be wrong
    }
    return code;
}

bool same_join_code(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    // A length mismatch already counts as a difference, and the loop still walks the longer input
    // with no early exit.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

std::string printed_join_code(std::string_view code) {
    // "ABCDEFG" gives half 3 and prints "ABC-DEFG".
    const std::size_t half = code.size() / 2;
    return std::string(code.substr(0, half)) + "-" + std::string(code.substr(half));
}
