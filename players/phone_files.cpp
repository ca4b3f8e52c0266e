/*
 * Reads and writes the card codes file and the phones setting file. Saving builds the stored JSON
 * in a fixed order and hands the whole text to write_file_atomically. Loading tells a missing
 * file, which leaves the defaults, from one that cannot be opened, parsed or checked; that one is
 * moved aside by keep_unreadable_file_aside, its new name is returned and the defaults are kept.
 */
#include "players/phone_files.h"
#include "base/json_text.h"
#include "players/join_codes.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace {

// The file's text, or nothing when there is no file; a file that cannot be opened is damaged.
std::optional<Result<QByteArray>> read_if_there(const QString& path) {
    QFile file(path);
    // No file is not an error: the loaders return their defaults and move nothing aside.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::fail(file.errorString());
    return Result<QByteArray>::ok(file.readAll());
}

} // namespace

QByteArray card_codes_to_stored_json(const CardCodes& codes) {
    // Sorted, so that the same codes always make the same file.
    QStringList games = codes.keys();
    std::sort(games.begin(), games.end());
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const QString& game : games) {
        const GameCodes& cards = codes[game];
        QStringList numbers = cards.keys();
        // Card numbers by length, then text, so "2" comes before "10": "1", "2", "10" rather than
        // "1", "10", "2".
        std::sort(numbers.begin(), numbers.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        nlohmann::ordered_json of_game = nlohmann::ordered_json::object();
        for (const QString& number : numbers)
            of_game[number.toStdString()] = cards[number].toStdString();
        j[game.toStdString()] = std::move(of_game);
    }
    return to_stored_json(j);
}

Result<CardCodes> card_codes_from_stored_json(const QByteArray& bytes) {
    using R = Result<CardCodes>;
    auto parsed = parse_stored_json(bytes);
    if (!parsed)
        return R::fail(parsed.error);
    if (!parsed->is_object())
        return R::fail(QStringLiteral("The card codes file holds no games."));
    CardCodes codes;
    for (const auto& [game, cards] : parsed->items()) {
        if (!cards.is_object())
            return R::fail(QStringLiteral("The card codes of a game are not a list of cards."));
        GameCodes& of_game = codes[utf8_to_qstring(game)];
        for (const auto& [number, code] : cards.items()) {
            // One code that is not a string or not a well-formed code fails the whole file; the
            // card numbers themselves are not checked.
            if (!code.is_string() || !is_join_code(code.get<std::string>()))
                return R::fail(QStringLiteral("The card codes file holds a code that is not one."));
            of_game.insert(utf8_to_qstring(number), QString::fromStdString(code.get<std::string>()));
        }
    }
    return R::ok(std::move(codes));
}

CardCodesLoad load_card_codes(const QString& path) {
    CardCodesLoad out;
    const auto bytes = read_if_there(path);
    if (!bytes)
        return out;
    // A file that could not be opened and one that does not parse both fall through to being moved
    // aside, with no codes.
    if (*bytes) {
        if (auto codes = card_codes_from_stored_json(**bytes)) {
            out.codes = std::move(*codes);
            return out;
        }
    }
    out.kept_aside_as = keep_unreadable_file_aside(path);
    return out;
}

Status save_card_codes(const QString& path, const CardCodes& codes) {
    return write_file_atomically(path, card_codes_to_stored_json(codes));
}

PhonesLoad load_phones_setting(const QString& path) {
    PhonesLoad out;
    const auto bytes = read_if_there(path);
    if (!bytes)
        return out;
    // A file that could not be opened becomes an empty failure, so it takes the same path as text
    // that is not JSON.
    const auto parsed = *bytes ? parse_stored_json(**bytes) : Result<nlohmann::ordered_json>::fail({});
    if (parsed && parsed->is_object()) {
        const auto it = parsed->find("phones");
        // Only the exact strings "on" and "off" count; {"phones": true} or "ON" is moved aside,
        // leaving phones off.
        if (it != parsed->end() && it->is_string() && (*it == "on" || *it == "off")) {
            out.on = *it == "on";
            return out;
        }
    }
    out.kept_aside_as = keep_unreadable_file_aside(path);
    return out;
}

Status save_phones_setting(const QString& path, bool on) {
    nlohmann::ordered_json j;
    j["phones"] = on ? "on" : "off";
    return write_file_atomically(path, to_stored_json(j));
}
