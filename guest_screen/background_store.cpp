/*
 * Copies a picture file into the data folder for the Guest Screen's background. It checks that the
 * source exists and is a file, refuses a copy onto itself, creates the target's folder, then
 * streams the bytes through a QSaveFile. Any failure returns a Status with its reason, and the old
 * target stays until the commit.
 */
#include "guest_screen/background_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

Status copy_background_file(const QString& source, const QString& target) {
    const QFileInfo from(source);
    if (!from.exists())
        return Status::failure(QStringLiteral("\"%1\" does not exist").arg(source));
    if (!from.isFile())
        return Status::failure(QStringLiteral("\"%1\" is not a file").arg(source));
    const QFileInfo to(target);
    // Canonical paths match the same file reached through different spellings or links.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return Status::failure(QStringLiteral("\"%1\" is already the stored background").arg(source));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
    if (!QDir().mkpath(to.absolutePath()))
        return Status::failure(QStringLiteral("cannot make the folder \"%1\"").arg(to.absolutePath()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
    // Reads 1 MiB (1 << 20 = 1048576 bytes) at a time, so a large picture is never held in memory
    // whole.
    constexpr qint64 chunk_bytes = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(chunk_bytes);
        if (chunk.isEmpty())
            return Status::failure(QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
        if (out.write(chunk) != chunk.size())
            return Status::failure(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
    }
    if (!out.commit())
        return Status::failure(QStringLiteral("cannot write \"%1\": %2").arg(target, out.errorString()));
    return Status::success();
}
