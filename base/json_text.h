#pragma once
// The stored form of the two data files: one line of pure-ASCII JSON with ", " and ": " separators.
// nlohmann's dump differs in separators and escapes, so the files are written by this writer.
#include "base/result.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <string_view>

// UTF-8 text from a file, a tag or a listing as a QString, every character kept: Qt's own UTF-8 and
// UTF-32 steps drop a leading U+FEFF as a byte-order mark, but inside stored text it is a character
// of the title. Bytes that are not valid UTF-8 become U+FFFD. Safe on any thread.
QString utf8_to_qstring(std::string_view utf8);

// One line, ", " between elements and members, ": " after member names, no final newline. Every
// character outside blank..tilde is escaped (\u with four lower-case hex digits, surrogate pairs above
// U+FFFF) except the short escapes \" \\ \b \f \n \r \t; the solidus is not escaped. Bytes that are
// not valid UTF-8 are written as U+FFFD.
QByteArray to_stored_json(const nlohmann::ordered_json& value);

// One string in the stored form, quotes included, appended to `out`: what to_stored_json writes for
// the same text. For writers that stream large files without building a JSON tree.
void append_stored_string(QByteArray& out, const QString& text);

// Member order is kept. The error says what is wrong and where.
Result<nlohmann::ordered_json> parse_stored_json(const QByteArray& bytes);

// Replaces the file in one step (temporary file beside it, then rename), so a failure leaves the old
// file whole. The error names the file and the reason.
Status write_file_atomically(const QString& path, const QByteArray& bytes);

// Renames a damaged data file to "<name>.unreadable-YYYYMMDD-HHMMSS" beside it, so that the next save
// does not destroy it. Returns the new path, or an empty text when the file could not be moved.
QString keep_unreadable_file_aside(const QString& path);

// Removes what a save killed between naming its temporary file and the rename leaves beside the data
// files: "<data file>.XXXXXX" (six letters or digits, not all small letters: that reads as a word a
// host chose), for the data files named in `data_file_names`, in `folder` only, plain files only.
// Call after the data files have been read. Returns the names removed.
QStringList remove_save_leftovers(const QString& folder, const QStringList& data_file_names);
