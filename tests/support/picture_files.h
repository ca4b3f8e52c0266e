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
// Whether two frames of the Guest Screen show the same picture. The edges of large text may differ by a
// few levels with what the font machinery of the drawing thread drew before (up to 15 seen); a missing,
// stale or shifted element differs by far more.
bool same_frame(const QImage& a, const QImage& b);
