#pragma once
// The card memory: game name -> card number (decimal text without leading zeros) -> 25 titles.
#include "base/ordered_map.h"
#include <QString>
#include <QStringList>

using GameCards = OrderedMap<QString, QStringList>;
using CardDatabase = OrderedMap<QString, GameCards>;
