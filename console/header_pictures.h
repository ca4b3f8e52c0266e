#pragma once
// The pictures of the main window's header.
#include <QImage>
#include <QString>

// The whole factor by which a logo of this width is subsampled: width div 100 when wider than 100,
// else 1 (shown as loaded).
int logo_subsample_factor(int width);
// Every n-th pixel in both directions, so the proportions stay.
QImage subsample(const QImage& image, int n);
// The logo as the header shows it; a null image when it cannot be loaded.
QImage load_header_logo(const QString& path);
// The host check-in picture at exactly 80 x 80; a null image when it cannot be read or scaled.
QImage load_host_qr(const QString& path);
