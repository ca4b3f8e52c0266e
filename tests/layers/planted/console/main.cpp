#include <QApplication>
#include "online/drive.h"
#include "guest_screen/frame_renderer.h"
