#pragma once
// The players' join line on the Guest Screen while phones are on: the address and "scan the code on
// your card", in the header row between the logo and the brand line, where nothing else is drawn.
#include "guest_screen/frame_renderer.h"
#include "guest_screen/guest_layout.h"

#include <QRectF>

// Where the line may go in a frame laid out as `layout`; empty when the header leaves no room for it.
QRectF join_line_room(const GuestLayout& layout, const StaticLayer& layer, FrameCache& cache);
// The same in a window of `size`.
QRectF join_line_room(QSize size, const StaticLayer& layer, FrameCache& cache);
// Draws `layer.join_line` fitted into that room; nothing when it is empty or there is no room.
void draw_join_line(QPainter& painter, const GuestLayout& layout, const StaticLayer& layer,
                    FrameCache& cache);
