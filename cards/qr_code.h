#pragma once
// A QR code's modules for a short text (libqrencode, error correction level M), for the card's link
// and the console's test code.
#include <QString>
#include <optional>
#include <vector>

struct QrModules {
    int size = 0;           // modules per side, without the quiet zone
    std::vector<bool> dark; // row by row
    bool at(int x, int y) const { return dark[std::size_t(y * size + x)]; }
};

// None when the text is too long for a QR code or the encoder fails.
std::optional<QrModules> make_qr_modules(const QString& text);
