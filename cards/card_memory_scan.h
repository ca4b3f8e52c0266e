#pragma once
// The quick reader of the card memory: one pass over the text as this program writes it (and any
// valid JSON text of the same shape), each distinct title decoded once.
#include "game/card_types.h"
#include <QByteArray>
#include <optional>

// The cards, or nothing when the text holds anything this reader does not fully understand: a value
// of the wrong shape, invalid JSON or UTF-8, an escape it cannot check, a byte-order mark, text after
// the end. The caller then asks the full reader, so every input gets the full reader's outcome.
std::optional<CardDatabase> scan_card_memory(const QByteArray& bytes);
