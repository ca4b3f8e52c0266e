#pragma once
// The card memory file: one JSON object, game name -> card number -> the card's titles, in the same
// one-line stored form as the library file.
#include "base/result.h"
#include "game/card_types.h"
#include <QByteArray>
#include <QString>

QByteArray card_memory_text(const CardDatabase& cards);

struct LoadedCardMemory {
    CardDatabase cards;
    // The file held something that was not taken over (damage, or members of the wrong shape), so it
    // must be kept aside before it is ever overwritten.
    bool damaged = false;
    QString problem; // why, for the notes of whoever looks at the kept file
};

// A missing file gives an empty memory. A file that is unreadable or not JSON gives an empty memory
// and `damaged`. Members of the wrong shape are skipped (and mark the file `damaged`); a card whose
// list does not hold 25 titles is kept as it is, since verification reports it.
LoadedCardMemory parse_card_memory(const QByteArray& bytes);
// The full reader alone, without the quick path that parse_card_memory tries first; both must agree
// on every text the quick path takes.
LoadedCardMemory parse_card_memory_fully(const QByteArray& bytes);
LoadedCardMemory read_card_memory_file(const QString& path);
