#pragma once
// The library file: one JSON object, game name -> array of {"file", "title"}, in library order.
#include "base/result.h"
#include "game/library_types.h"
#include <QByteArray>
#include <QString>

// The whole library in the stored one-line form.
QByteArray library_to_stored_json(const GamesLibrary& library);

// Any JSON text of the stored shape, in file order. Text of another shape is an error. Text that is
// not UTF-8 (a hand edit in an old editor) is read as UTF-16/32 when it starts with a byte-order mark,
// else as Latin-1.
Result<GamesLibrary> library_from_stored_json(const QByteArray& bytes);

struct LibraryLoad {
    enum class Outcome { missing, loaded, unreadable };
    Outcome outcome = Outcome::missing;
    GamesLibrary library;  // empty unless loaded
    QString kept_aside_as; // where an unreadable file was moved, empty if it could not be moved
};

// Reads the library file. A file that cannot be read or is not a library is moved aside (see
// keep_unreadable_file_aside) so the next save does not destroy it.
LibraryLoad load_library_file(const QString& path);

// Replaces the library file in one step. The error names the file and the reason.
Status save_library_file(const QString& path, const GamesLibrary& library);

// The form in which stored paths are compared and tested: redundant separators and "." dropped, ".."
// folded, native separators on Windows.
QString normalised_path(const QString& path);
