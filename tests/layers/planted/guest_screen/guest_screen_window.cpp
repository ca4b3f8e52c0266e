#include <QWidget>
#include "guest_screen/frame_renderer.h"
