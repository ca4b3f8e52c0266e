#pragma once
#include "game/card_types.h"
