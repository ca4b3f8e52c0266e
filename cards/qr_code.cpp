/*
 * Encodes the text's UTF-8 bytes as an 8-bit QR code at level M, with version 0 letting
 * libqrencode pick the smallest version that fits, and copies each module's dark bit row by row;
 * the code is freed on every return path.
 */
#include "cards/qr_code.h"

#include <memory>
#include <qrencode.h>

std::optional<QrModules> make_qr_modules(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return std::nullopt;
    QrModules modules;
    modules.size = code->width;
    modules.dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < modules.dark.size(); ++i)
        modules.dark[i] = (code->data[i] & 1) != 0; // the lowest bit: dark module
    return modules;
}
