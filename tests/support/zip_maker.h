#pragma once
// Builds real ZIP archives for the tests with libzip, member names stored exactly as given.
#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

struct ZipMember {
    std::string name; // stored raw: may hold "../", "\", a drive letter, a leading "/"
    QByteArray content;
    unsigned unix_mode = 0; // e.g. S_IFLNK | 0777 for a symbolic link; 0 leaves the default
};

QByteArray make_zip(const std::vector<ZipMember>& members);
