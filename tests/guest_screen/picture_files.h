#pragma once
// Real picture files for the tests, written with Qt's own encoders.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// A picture of one colour, saved in `format` ("PNG" or "JPEG") at `path`, whatever its extension.
void write_solid_picture(const QString& path, int w, int h, QColor colour, const char* format);
// The bytes of a JPEG of w x h with a pattern, so that cutting it leaves a real truncated file.
QByteArray patterned_jpeg(int w, int h);
// Whether two colours differ by at most `tolerance` in each channel.
bool near_colour(QRgb a, QColor b, int tolerance = 3);
