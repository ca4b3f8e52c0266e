/*
 * Card numbers stay decimal text throughout. card_key drops leading zeros from a digit string,
 * decimal_plus adds an integer digit by digit, and next_card_number adds one to the highest such
 * key among a game's cards. The file-name helpers strip characters from the game name before
 * formatting the PDF name.
 */
#include "game/card_numbers.h"

#include <algorithm>
#include <string>

bool is_decimal_text(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

std::optional<QString> card_key(const QString& digits) {
    if (!is_decimal_text(digits))
        return std::nullopt;
    qsizetype first = 0;
    // The loop stops one short of the end so an all-zero text keeps one digit: "000" gives first =
    // 2 and returns "0".
    while (first < digits.size() - 1 && digits[first] == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

QString decimal_plus(const QString& number, std::uint64_t amount) {
    std::string digits = number.isEmpty() ? std::string("0") : number.toStdString();
    std::size_t i = digits.size();
    std::uint64_t carry = amount; // what is still to be added at position i - 1 and above
    while (carry > 0) {
        if (i == 0) {
            digits.insert(digits.begin(), '0');
            i = 1;
        }
        --i;
        // Example: "99" plus 5 gives 9+5=14 at the last digit (digit 4, carry 1), then 9+1=10
        // (digit 0, carry 1), then a '0' is inserted in front and becomes 1, giving "104".
        const std::uint64_t sum = static_cast<std::uint64_t>(digits[i] - '0') + carry % 10;
        digits[i] = static_cast<char>('0' + sum % 10);
        carry = carry / 10 + sum / 10;
    }
    return QString::fromStdString(digits);
}

namespace {
// Both texts without leading zeros.
bool decimal_less(const QString& a, const QString& b) {
    // Without leading zeros, the longer text is the larger number, and texts of equal length
    // compare digit by digit as text.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}
} // namespace

QString next_card_number(const GameCards& cards) {
    std::optional<QString> highest;
    for (const auto& [number, titles] : cards) {
        const std::optional<QString> key = card_key(number);
        if (key && (!highest || decimal_less(*highest, *key)))
            highest = key;
    }
    return highest ? decimal_plus(*highest, 1) : QStringLiteral("1");
}

QString clean_card_file_stem(const QString& game_name) {
    static const QString removed = QStringLiteral("<>:\"/\\|?*");
    QString out;
    out.reserve(game_name.size());
    for (const QChar c : game_name) {
        if (removed.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        out.append(c == QLatin1Char(' ') ? QLatin1Char('_') : c);
    }
    return out;
}

QString card_file_name(const QString& game_name, const QString& first, const QString& last) {
    return QStringLiteral("%1_Cards_%2_to_%3.pdf").arg(clean_card_file_stem(game_name), first, last);
}
