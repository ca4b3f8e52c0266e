#pragma once
// The folder walk that turns a folder into a game's tracks.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct AudioFile {
    QString path; // the walked folder joined with the file name, as stored in the library
    QString name; // the file name alone
};

// ".mp3", ".m4a", ".wav" or ".ogg" at the end of the lower-cased name; hidden files count too.
bool is_audio_file_name(const QString& name);

// Walks `folder`: first its own files, then each subfolder depth first, each folder's entries in the
// order the file system lists them. Links to folders are not followed, unreadable folders are passed
// over, and only regular files (or links to them) are taken: a pipe or device named "x.mp3" would hang
// whoever opens it. `found`, when given, is called after each file taken with the count so far.
std::vector<AudioFile> find_audio_files(const QString& folder, const std::function<void(int)>& found = {});

// The title of each file by the track title rule (track_title), in the order of `files`. A folder of
// more than a few hundred files is read on every core; the calling thread takes its share and calls
// `progress`, when given, with the number of titles done so far (never from another thread).
QStringList titles_of_files(const std::vector<AudioFile>& files, bool use_tags,
                            const std::function<void(int)>& progress = {});
