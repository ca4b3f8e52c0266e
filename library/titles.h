#pragma once
// The track title rule: the tag title when it is not empty, else the cleaned file name. Both functions
// touch no shared state and are safe on any thread (the cloud download calls them on its workers).
#include <QString>
#include <optional>

// The title cleaned from a file name (with its extension, without any folder part). May be empty.
QString clean_filename_text(const QString& file_name);

// The title tag of an audio file, trimmed at both ends (possibly empty), or nothing when the file is
// not a recognised audio file, cannot be read, or has no title tag. The format is recognised from the
// file's first bytes, never from its name.
std::optional<QString> read_tag_title(const QString& path);

// The rule itself: the tag title when present and not empty, else the cleaned file name. With
// `use_tags` false (no tag reader) only the file name counts.
QString track_title(const QString& path, const QString& file_name, bool use_tags);
