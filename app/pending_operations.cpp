// Operations whose subsystem has not landed yet. Each owner deletes its lines here when it implements
// them in its own folder; this file must be empty (and then removed) before release.
#include "app/qel_bingo_app.h"







