/*
 * Turns how a decoding helper ended into the text the host shows, or into no failure at all, and
 * words the failures that happen before any helper runs. judge_ending checks HelperEnding's flags
 * in a fixed order, and the first match wins: a stop, a timeout, an unreadable answer, an unknown
 * ending, a signal, the cut-short exit code, any other non-zero code, and last a clean exit
 * without a valid header. The texts name the clip by its file name alone, not its full path.
 */
#include "audio/decode_failure.h"
#include "audio/decode_process.h"
#include "audio/decoder/decoder_protocol.h"

#include <QFileInfo>
#include <csignal>
#include <cstring>

namespace {
QString shown_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// On Windows `sig` carries the exit code and is shown as eight lowercase hex digits, so 0xC0000005
// reads "code 0xc0000005"; elsewhere the system's own name for the signal follows its number.
QString signal_text(int sig) {
#ifdef SIGXCPU
    if (sig == SIGXCPU)
        return QStringLiteral("used up its processor time");
#endif
#ifdef SIGALRM
    if (sig == SIGALRM)
        return QStringLiteral("ran past its time limit");
#endif
#ifdef _WIN32
    return QStringLiteral("stopped unexpectedly (code 0x%1)")
        .arg(static_cast<unsigned>(sig), 8, 16, QLatin1Char('0'));
#else
    return QStringLiteral("stopped on signal %1 (%2)").arg(sig).arg(QString::fromLocal8Bit(strsignal(sig)));
#endif
}
} // namespace

EndingVerdict judge_ending(const HelperEnding& ending, bool had_header, const QString& file_path,
                           const QString& helper_path, int deadline_ms) {
    const QString name = shown_name(file_path);
    // The helper's trimmed error output; when not empty it replaces the stock text for the
    // cut-short and non-zero exit codes.
    const QString said =
        QString::fromUtf8(ending.said.data(), static_cast<qsizetype>(ending.said.size())).trimmed();
    EndingVerdict verdict;
    std::optional<QString>& failure = verdict.failure;
    // A stop comes first because stopping kills the helper, and that kill must not be reported as
    // a timeout or crash.
    if (ending.stopped) {
        failure.reset();
    } else if (ending.timed_out) {
        failure = QStringLiteral(
                      "The decoding helper did not finish reading \"%1\" within %2 seconds: the file may be "
                      "damaged.")
                      .arg(name)
                      .arg(deadline_ms / 1000.0);
    } else if (ending.bad_answer) {
        failure = QStringLiteral("The decoding helper \"%1\" gave an answer the program does not understand.")
                      .arg(helper_path);
    } else if (!ending.known) {
        failure = QStringLiteral("The decoding helper \"%1\" stopped before it had finished \"%2\".")
                      .arg(helper_path, name);
    } else if (ending.signalled) {
        failure = QStringLiteral("The decoding helper %1 while reading \"%2\": the file may be damaged.")
                      .arg(signal_text(ending.code), name);
    } else if (ending.code == decoder::EXIT_CUT_SHORT) {
        verdict.cut_short = true;
        failure = !said.isEmpty()
                      ? said
                      : QStringLiteral("The decoding helper stopped \"%1\" before the clip's end.").arg(name);
    } else if (ending.code != 0) {
        failure = !said.isEmpty()
                      ? said
                      : QStringLiteral("The decoding helper could not read \"%1\" (exit code %2).")
                            .arg(name)
                            .arg(ending.code);
    } else if (!had_header) {
        failure = QStringLiteral("The decoding helper gave no sound for \"%1\".").arg(name);
    }
    return verdict;
}

QString missing_helper_text(const QString& helper_path) {
    return QStringLiteral(
               "The decoding helper \"%1\" is missing from the installation (looked for %2), so no song "
               "can be played. Reinstall the program.")
        .arg(decoder_helper_name(), helper_path);
}

QString start_failed_text(const QString& why) {
    return QStringLiteral("The decoding helper could not be started: %1").arg(why);
}

QString helper_start_failed_text(const QString& helper_path, const QString& why) {
    return QStringLiteral("The decoding helper \"%1\" could not be started: %2").arg(helper_path, why);
}

QString launcher_lost_text(const QString& helper_path) {
    return QStringLiteral("The decoding helper \"%1\" stopped as soon as it started.").arg(helper_path);
}

QString no_launcher_text() {
    return QStringLiteral("The decoding helper cannot be run this way on this system.");
}

QString path_too_long_text(const QString& file_path) {
    return QStringLiteral("The path of \"%1\" is too long to be played.").arg(shown_name(file_path));
}
