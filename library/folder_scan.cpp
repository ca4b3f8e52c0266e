#include "library/folder_scan.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString join_path(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

void walk(const QString& folder, std::vector<AudioFile>& out, const std::function<void(int)>& found) {
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList subfolders;
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!entry.isSymLink())
                subfolders << join_path(folder, name);
            continue;
        }
        if (!entry.isFile() || !is_audio_file_name(name))
            continue;
        out.push_back({join_path(folder, name), name});
        if (found)
            found(static_cast<int>(out.size()));
    }
    for (const QString& sub : subfolders)
        walk(sub, out, found);
}

} // namespace

bool is_audio_file_name(const QString& name) {
    const QString lower = name.toLower();
    for (const char* ext : {".mp3", ".m4a", ".wav", ".ogg"})
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

std::vector<AudioFile> find_audio_files(const QString& folder, const std::function<void(int)>& found) {
    std::vector<AudioFile> out;
    walk(folder, out, found);
    return out;
}
