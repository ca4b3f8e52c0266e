/*
 * Reads a picture with its format judged from its bytes and its stored orientation applied, then
 * stretches it to exactly w by h, or fails with the reader's reason.
 */
#include "guest_screen/picture_scaling.h"
#include <QImageReader>

Result<QImage> read_and_scale_picture(const QString& path, int w, int h) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        return Result<QImage>::fail(QStringLiteral("cannot read \"%1\": %2").arg(path, reader.errorString()));
    return Result<QImage>::ok(img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
