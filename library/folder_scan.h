#pragma once
// The folder walk that turns a folder into a game's tracks.
#include <QString>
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
