// Appends the scripted show to a night log through the real writer, going on from where the log ends,
// and says on its standard output the index of each event once its append has returned. The kill test
// stops it with SIGKILL at random moments.
#include "night/night_log.h"
#include "tests/night/scripted_night.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    NightLogRecovery recovery;
    auto log = NightLog::open(QString::fromLocal8Bit(argv[1]), &recovery);
    if (!log)
        return 3;
    const int last = std::atoi(argv[2]);
    for (int i = static_cast<int>(recovery.events.size()); i < last; ++i) {
        NightEvent event = scripted_event(i);
        event.time = QStringLiteral("2026-12-17T21:00:00.000");
        if (!(*log)->append(std::move(event)))
            return 4;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
