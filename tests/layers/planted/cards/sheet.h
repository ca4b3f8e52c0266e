#pragma once
#include "pictures/picture_scaling.h"
#include <QLabel>
