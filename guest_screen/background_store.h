#pragma once
// Storing the host's background picture in the data folder.
#include "base/result.h"
#include <QString>

// Copies `source` byte for byte over `target`, replacing it only once the whole copy is written, so a
// failed copy leaves the earlier picture in place. Refuses to copy a file onto itself.
Status copy_background_file(const QString& source, const QString& target);
