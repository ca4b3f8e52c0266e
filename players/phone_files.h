#pragma once
// The two data files of players' phones, beside the card memory (which they leave as it is):
//   "qel_card_codes.json"    the secret code of every card printed while phones were on, by game and
//                            card number: {"Game": {"1": "ABCDEFGHJK", ...}, ...}
//   "qel_phones.json"        whether the host has phones on: {"phones": "on"} or {"phones": "off"}
// Both in the stored JSON form, replaced whole; a damaged one is moved aside when read.
#include "base/result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

inline constexpr char CARD_CODES_FILE_NAME[] = "qel_card_codes.json";
inline constexpr char PHONES_FILE_NAME[] = "qel_phones.json";

// Card number -> code, for one game.
using GameCodes = QHash<QString, QString>;
// Game -> its cards' codes.
using CardCodes = QHash<QString, GameCodes>;

QByteArray card_codes_to_stored_json(const CardCodes& codes);
// Refuses anything but games of card numbers holding well-formed codes; the error says what is wrong.
Result<CardCodes> card_codes_from_stored_json(const QByteArray& bytes);

struct CardCodesLoad {
    CardCodes codes;
    QString kept_aside_as; // where a damaged file went, if one did
};
CardCodesLoad load_card_codes(const QString& path);
Status save_card_codes(const QString& path, const CardCodes& codes);

struct PhonesLoad {
    bool on = false; // off when there is no file or it cannot be read
    QString kept_aside_as;
};
PhonesLoad load_phones_setting(const QString& path);
Status save_phones_setting(const QString& path, bool on);
