#include "tests/support/zip_maker.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

QByteArray make_zip(const std::vector<ZipMember>& members) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    int err = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    if (!z)
        return {};
    for (const ZipMember& m : members) {
        const bool folder = !m.name.empty() && m.name.back() == '/';
        zip_int64_t idx = -1;
        if (folder) {
            idx = zip_dir_add(z, m.name.substr(0, m.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
        } else {
            // An empty member gets no buffer: libzip does not take one of length 0 into its care.
            void* copy = m.content.isEmpty() ? nullptr : malloc(static_cast<size_t>(m.content.size()));
            if (copy)
                memcpy(copy, m.content.constData(), static_cast<size_t>(m.content.size()));
            zip_source_t* src =
                zip_source_buffer(z, copy, static_cast<zip_uint64_t>(m.content.size()), copy ? 1 : 0);
            idx = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            // The archive owns the source (and its buffer) only once a file was added with it.
            if (idx < 0)
                zip_source_free(src);
        }
        EXPECT_GE(idx, 0) << m.name << ": " << zip_strerror(z);
        if (idx >= 0 && m.unix_mode)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(m.unix_mode) << 16);
    }
    const int closed = zip_close(z);
    EXPECT_EQ(closed, 0) << zip_strerror(z);
    if (closed != 0)
        zip_discard(z); // a failed close keeps the archive and everything it holds

    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}
