/*
 * Turns night events to and from single lines of stored JSON, and builds the events the console
 * writes. Each builder packs its arguments into an ordered JSON object under fixed member names
 * through event_of. verification_of and tie_settlement_of read those members back with the typed
 * getters, which give an empty value or a fallback when a member is missing or has the wrong type.
 * Writing puts seq, time and kind first; reading lifts them out and keeps every other member,
 * known or not, in fields.
 */
#include "night/night_event.h"
#include "base/json_text.h"

using nlohmann::ordered_json;

namespace {
// QString::toStdString yields UTF-8, the encoding every text member of a line is stored in.
std::string utf8(const QString& text) {
    return text.toStdString();
}

ordered_json text_list(const QStringList& texts) {
    ordered_json list = ordered_json::array();
    for (const QString& t : texts)
        list.push_back(utf8(t));
    return list;
}

// seq and time stay unset here; the log fills them in when it appends the event.
NightEvent event_of(const QString& kind, ordered_json fields) {
    NightEvent e;
    e.kind = kind;
    e.fields = std::move(fields);
    return e;
}
} // namespace

// A missing member and one holding a non-string both read as an empty string, so a caller cannot
// tell either from a stored empty text.
QString NightEvent::text(const char* member) const {
    const auto it = fields.find(member);
    if (it == fields.end() || !it->is_string())
        return {};
    return utf8_to_qstring(it->get_ref<const std::string&>());
}

// Only JSON integers count: a member stored as 3.0 or "3" gives the fallback.
int NightEvent::number(const char* member, int fallback) const {
    const auto it = fields.find(member);
    if (it == fields.end() || !it->is_number_integer())
        return fallback;
    return it->get<int>();
}

// Non-string items are skipped rather than failing the whole list, so ["a", 1, "b"] reads as a, b.
QStringList NightEvent::texts(const char* member) const {
    QStringList out;
    const auto it = fields.find(member);
    if (it == fields.end() || !it->is_array())
        return out;
    for (const auto& item : *it)
        if (item.is_string())
            out << utf8_to_qstring(item.get_ref<const std::string&>());
    return out;
}

// All four parts count, seq and time included, so the same event before and after the log stamped
// it compares unequal.
bool NightEvent::operator==(const NightEvent& other) const {
    return seq == other.seq && time == other.time && kind == other.kind && fields == other.fields;
}

// seq, time and kind are set first so they open every line; a field with one of those names is
// skipped and can never overwrite them.
QByteArray night_event_line(const NightEvent& event) {
    ordered_json line = ordered_json::object();
    line["seq"] = event.seq;
    line["time"] = utf8(event.time);
    line["kind"] = utf8(event.kind);
    for (const auto& [name, value] : event.fields.items())
        if (name != "seq" && name != "time" && name != "kind")
            line[name] = value;
    return to_stored_json(line) + '\n';
}

// The first and last bytes are checked before parsing, so a line cut off mid-write is rejected
// cheaply; a line ending in a carriage return or a space is rejected too.
std::optional<NightEvent> parse_night_event(const QByteArray& line) {
    if (line.isEmpty() || line.front() != '{' || line.back() != '}')
        return std::nullopt;
    auto parsed = parse_stored_json(line);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    ordered_json& object = *parsed;
    const auto seq = object.find("seq");
    const auto time = object.find("time");
    const auto kind = object.find("kind");
    // A seq stored as text or as a float, or a time or kind that is not a string, rejects the
    // whole line.
    if (seq == object.end() || !seq->is_number_integer() || time == object.end() || !time->is_string() ||
        kind == object.end() || !kind->is_string())
        return std::nullopt;
    NightEvent e;
    e.seq = seq->get<qint64>();
    e.time = utf8_to_qstring(time->get_ref<const std::string&>());
    e.kind = utf8_to_qstring(kind->get_ref<const std::string&>());
    // A line with an empty kind is not a whole event, even though it parsed.
    if (e.kind.isEmpty())
        return std::nullopt;
    // The parsed object is not used after this, so its values are moved into fields; members of
    // kinds this program does not know survive unchanged.
    for (auto& [name, value] : object.items())
        if (name != "seq" && name != "time" && name != "kind")
            e.fields[name] = std::move(value);
    return e;
}

// Six hours back puts the small hours on the evening before: 05:59 on the 18th becomes 23:59 on
// the 17th, the night of the 17th, while 06:00 on the 18th stays on the 18th.
QDate night_of(const QDateTime& local) {
    return local.addSecs(-6 * 3600).date();
}

QString night_log_file_name(const QDate& night) {
    return QStringLiteral("qel_night_%1.jsonl").arg(night.toString(Qt::ISODate));
}

NightEvent console_started_event() {
    return event_of(night_kind::CONSOLE_STARTED, ordered_json::object());
}

NightEvent game_chosen_event(const QString& game, int songs) {
    return event_of(night_kind::GAME_CHOSEN, {{"game", utf8(game)}, {"songs", songs}});
}

NightEvent song_started_event(const QString& game, const QString& title, int place) {
    return event_of(night_kind::SONG_STARTED,
                    {{"game", utf8(game)}, {"title", utf8(title)}, {"place", place}});
}

NightEvent song_revealed_event(const QString& game, const QString& title, int place) {
    return event_of(night_kind::SONG_REVEALED,
                    {{"game", utf8(game)}, {"title", utf8(title)}, {"place", place}});
}

NightEvent start_failed_event(const QString& game, const QString& title, const QString& reason) {
    return event_of(night_kind::START_FAILED,
                    {{"game", utf8(game)}, {"title", utf8(title)}, {"reason", utf8(reason)}});
}

NightEvent paused_event(const QString& game, const QString& title) {
    return event_of(night_kind::PAUSED, {{"game", utf8(game)}, {"title", utf8(title)}});
}

NightEvent resumed_event(const QString& game, const QString& title) {
    return event_of(night_kind::RESUMED, {{"game", utf8(game)}, {"title", utf8(title)}});
}

NightEvent stopped_event(const QString& game) {
    return event_of(night_kind::STOPPED, {{"game", utf8(game)}});
}

NightEvent mode_changed_event(const QString& mode) {
    return event_of(night_kind::MODE_CHANGED, {{"mode", utf8(mode)}});
}

NightEvent claim_event(const QString& game, const QString& source, const QString& title, int place) {
    return event_of(
        night_kind::CLAIM,
        {{"game", utf8(game)}, {"source", utf8(source)}, {"title", utf8(title)}, {"place", place}});
}

NightEvent verified_event(const Verification& v) {
    ordered_json f = {{"game", utf8(v.game)},     {"mode", utf8(v.mode)},
                      {"entry", utf8(v.entry)},   {"card", utf8(v.card)},
                      {"result", utf8(v.result)}, {"since_song", v.since_song},
                      {"since_of", v.since_of},   {"since_title", utf8(v.since_title)}};
    return event_of(night_kind::VERIFIED, std::move(f));
}

// The values follow the struct's member order; a missing since_song or since_of reads as 0, the
// same as not known.
Verification verification_of(const NightEvent& e) {
    return {e.text("game"),   e.text("mode"),         e.text("entry"),      e.text("card"),
            e.text("result"), e.number("since_song"), e.number("since_of"), e.text("since_title")};
}

NightEvent tie_settled_event(const TieSettlement& t) {
    ordered_json f = {{"game", utf8(t.game)},
                      {"mode", utf8(t.mode)},
                      {"song", t.song},
                      {"song_title", utf8(t.song_title)},
                      {"rule", utf8(t.rule)},
                      {"candidates", text_list(t.candidates)},
                      {"winners", text_list(t.winners)}};
    return event_of(night_kind::TIE_SETTLED, std::move(f));
}

// The values follow TieSettlement's member order; absent lists read as empty.
TieSettlement tie_settlement_of(const NightEvent& e) {
    return {e.text("game"), e.text("mode"),        e.number("song"),  e.text("song_title"),
            e.text("rule"), e.texts("candidates"), e.texts("winners")};
}
