#include "cards/card_memory.h"
#include "library/json_text.h"

#include <QFile>

using nlohmann::ordered_json;

QByteArray card_memory_text(const CardDatabase& cards) {
    ordered_json top = ordered_json::object();
    for (const auto& [game, game_cards] : cards) {
        ordered_json numbers = ordered_json::object();
        for (const auto& [number, titles] : game_cards) {
            ordered_json list = ordered_json::array();
            for (const QString& title : titles)
                list.push_back(title.toStdString());
            numbers[number.toStdString()] = std::move(list);
        }
        top[game.toStdString()] = std::move(numbers);
    }
    return to_stored_json(top);
}

namespace {
QString from_json_text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

LoadedCardMemory damaged(QString why) {
    LoadedCardMemory out;
    out.damaged = true;
    out.problem = std::move(why);
    return out;
}
} // namespace

LoadedCardMemory parse_card_memory(const QByteArray& bytes) {
    Result<ordered_json> parsed = parse_stored_json(bytes);
    if (!parsed)
        return damaged(parsed.error);
    if (!parsed->is_object())
        return damaged(QStringLiteral("the top level is not an object"));
    LoadedCardMemory out;
    for (const auto& [game, numbers] : parsed->items()) {
        if (!numbers.is_object()) {
            out.damaged = true;
            out.problem = QStringLiteral("the cards of \"%1\" are not an object").arg(from_json_text(game));
            continue;
        }
        GameCards& game_cards = out.cards.get_or_insert(from_json_text(game));
        for (const auto& [number, titles] : numbers.items()) {
            const bool all_text =
                titles.is_array() && std::all_of(titles.begin(), titles.end(),
                                                 [](const ordered_json& t) { return t.is_string(); });
            if (!all_text) {
                out.damaged = true;
                out.problem = QStringLiteral("card %1 of \"%2\" is not a list of titles")
                                  .arg(from_json_text(number), from_json_text(game));
                continue;
            }
            QStringList list;
            list.reserve(static_cast<qsizetype>(titles.size()));
            for (const ordered_json& t : titles)
                list.push_back(from_json_text(t.get_ref<const std::string&>()));
            game_cards.set(from_json_text(number), std::move(list));
        }
    }
    return out;
}

LoadedCardMemory read_card_memory_file(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return damaged(file.errorString());
    return parse_card_memory(bytes);
}
