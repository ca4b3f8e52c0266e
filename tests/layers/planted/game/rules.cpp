#include "base/result.h"
#include "game/patterns.h"
#include <QString>
#include "console/qel_bingo_app.h"
