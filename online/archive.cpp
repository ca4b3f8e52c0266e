#include "online/archive.h"
#include "base/json_text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

namespace {
struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileDeleter {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zip_error_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// Symbolic links, devices and pipes are never created; only plain files and folders are.
bool is_special_member(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    const mode_t type = static_cast<mode_t>((attributes >> 16) & S_IFMT);
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

bool inside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString size_text(qint64 bytes) {
    if (bytes > 0 && bytes % (qint64(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes > 0 && bytes % 1000000 == 0)
        return QStringLiteral("%1 MB").arg(bytes / 1000000);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// What the members may still unpack to: the bound in all, and the disk's free space less the part
// that stays free, both measured once before the first member.
struct Budget {
    qint64 max_total = 0;
    qint64 room = 0; // free space less the reserve
    qint64 keep_free = 0;
    qint64 written = 0;

    // Fails when `more` bytes would pass either bound.
    Status take(qint64 more) const {
        if (more > max_total - written)
            return Status::failure(
                QStringLiteral("The update would unpack to more than %1 in all.").arg(size_text(max_total)));
        if (more > room - written)
            return Status::failure(
                QStringLiteral("The update would unpack to more than the free space of the disk less %1.")
                    .arg(size_text(keep_free)));
        return Status::success();
    }
};

Status write_member(zip_t* z, zip_uint64_t index, const QString& target, const QString& display_name,
                    Budget& budget) {
    std::unique_ptr<zip_file_t, ZipFileDeleter> member(zip_fopen_index(z, index, 0));
    if (!member)
        return Status::failure(
            QStringLiteral("%1: %2").arg(display_name, QString::fromUtf8(zip_strerror(z))));
    // Never write through a link that was already there: replace the link itself.
    if (QFileInfo(target).isSymLink())
        QFile::remove(target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Status::failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0)
            return Status::failure(QStringLiteral("%1: %2").arg(
                display_name, QString::fromUtf8(zip_file_strerror(member.get()))));
        if (n == 0)
            break;
        // The stored sizes may lie: the bytes themselves are counted too. A member cut short here is
        // not a member, so it goes; those before it stay.
        if (Status room = budget.take(n); !room) {
            out.close();
            out.remove();
            return room;
        }
        budget.written += n;
        if (out.write(buffer, n) != n)
            return Status::failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
    }
    if (!out.flush())
        return Status::failure(QStringLiteral("%1: %2").arg(target, out.errorString()));
    return Status::success();
}
} // namespace

std::optional<QString> sanitize_member_name(const QString& stored_name) {
    QString name = stored_name;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:x" is relative to drive C's current folder on Windows: the drive goes even without a slash.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 128 && name[0].isLetter())
        name.remove(0, 2);
    QStringList kept;
    const QStringList parts = name.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        if (part.contains(QChar(0)))
            return std::nullopt;
        kept << part;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('/'));
}

Status extract_zip(const QString& zip_path, const QString& target_folder, const UnpackLimits& limits) {
    int code = 0;
    std::unique_ptr<zip_t, ZipDeleter> z(
        zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY, &code));
    if (!z)
        return Status::failure(
            QStringLiteral("%1: %2").arg(QFileInfo(zip_path).fileName(), zip_error_text(code)));
    const QString root = QFileInfo(target_folder).canonicalFilePath();
    if (root.isEmpty())
        return Status::failure(QStringLiteral("The folder %1 does not exist.").arg(target_folder));
    const qint64 free_now = limits.free_bytes ? limits.free_bytes(root) : QStorageInfo(root).bytesAvailable();
    // A disk that cannot tell its free space (-1) bounds nothing: the total bound still holds.
    const qint64 room = free_now < 0 ? INT64_MAX : free_now - limits.keep_free_bytes;
    Budget budget{limits.max_total_bytes, room, limits.keep_free_bytes, 0};
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(z.get(), index, ZIP_FL_ENC_GUESS);
        if (!raw)
            return Status::failure(QString::fromUtf8(zip_strerror(z.get())));
        const QString stored = utf8_to_qstring(raw);
        const auto relative = sanitize_member_name(stored);
        if (!relative || is_special_member(z.get(), index))
            continue;
        const bool is_folder = stored.endsWith(QLatin1Char('/')) || stored.endsWith(QLatin1Char('\\'));
        const QString target = root + QLatin1Char('/') + *relative;
        const QString folder = is_folder ? target : QFileInfo(target).absolutePath();
        // A link already inside the folder must not lead a member out of it: the deepest folder that
        // exists must really be inside before anything is made below it.
        QString existing = folder;
        while (!QFileInfo::exists(existing) && existing.size() > root.size())
            existing = QFileInfo(existing).absolutePath();
        if (!inside(QFileInfo(existing).canonicalFilePath(), root))
            return Status::failure(QStringLiteral("%1 would be written outside %2.").arg(stored, root));
        if (!QDir().mkpath(folder))
            return Status::failure(QStringLiteral("Could not create the folder %1.").arg(folder));
        if (is_folder)
            continue;
        // Refused before a byte of it is written when its stored size already passes a bound.
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            if (Status room = budget.take(static_cast<qint64>(std::min<zip_uint64_t>(st.size, INT64_MAX)));
                !room)
                return room;
        Status s = write_member(z.get(), index, target, stored, budget);
        if (!s)
            return s;
    }
    return Status::success();
}
