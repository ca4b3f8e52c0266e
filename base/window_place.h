#pragma once
// Where a window of the console goes so that it hides none of the main window's controls. Pure
// geometry in global coordinates; any thread.
#include <QRect>
#include <QSize>
#include <vector>

// The place for a window of `wanted` size (frame included) that may shrink down to `smallest`:
// - beside `owner` within `area` (the screen's available part) when there is room;
// - else the largest size that fits in `area` clear of every rect of `controls`, nearest the middle
//   of `owner`;
// - else, at the wanted size within `area`, where it hides the least of the controls.
QRect place_clear_of(QSize wanted, QSize smallest, QRect owner, QRect area,
                     const std::vector<QRect>& controls);
