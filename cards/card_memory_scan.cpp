#include "cards/card_memory_scan.h"
#include "base/json_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A card memory of 100,000 cards is some 80 MB of text holding a few hundred distinct titles, each
// repeated thousands of times. The time goes to finding where each string ends and to turning it
// into a QString: this reader finds the ends sixteen bytes at a time and decodes each distinct run
// of raw bytes once, so the rest of the work is sharing the decoded text.
//
// It never guesses: whatever it does not take exactly as the full JSON reader would makes it give up,
// and the full reader reads the text instead.

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && is_blank(*p))
        ++p;
    return p;
}

// From just after an opening quote to the closing quote, or null when the string does not end or
// holds a raw control character (not JSON). `plain` tells that it holds neither an escape nor a byte
// outside ASCII, so its bytes are its text.
const char* string_end(const char* p, const char* end, bool& plain) {
    plain = true;
    for (;;) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i control_max = _mm_set1_epi8(0x1F);
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
            const __m128i special =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
            const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (hits == 0) {
                if (high != 0)
                    plain = false;
                p += 16;
                continue;
            }
            const unsigned at = static_cast<unsigned>(__builtin_ctz(hits));
            if ((high & ((1u << at) - 1u)) != 0)
                plain = false;
            p += at;
            break;
        }
#endif
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            if (c >= 0x80)
                plain = false;
            ++p;
        }
        if (p >= end)
            return nullptr;
        if (*p == '"')
            return p;
        if (*p != '\\')
            return nullptr;
        // The escaped character is checked when the string is decoded; here it only must not end it.
        plain = false;
        p += 2;
        if (p > end)
            return nullptr;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool read_hex4(std::string_view s, std::size_t at, unsigned& out) {
    if (at + 4 > s.size())
        return false;
    out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = hex_digit(s[at + k]);
        if (d < 0)
            return false;
        out = (out << 4) | static_cast<unsigned>(d);
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at `i` (shortest form, no surrogates, at most U+10FFFF),
// or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

// The text between a string's quotes as UTF-8, under the rules of a strict JSON reader: false for
// anything it would refuse (a bad escape, a lone surrogate, a raw control character, invalid UTF-8).
bool decode_string(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\\') {
            if (i + 1 >= n)
                return false;
            const char e = raw[i + 1];
            i += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned unit = 0;
                if (!read_hex4(raw, i, unit))
                    return false;
                i += 4;
                char32_t cp = unit;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    unsigned low = 0;
                    if (i + 2 > n || raw[i] != '\\' || raw[i + 1] != 'u' || !read_hex4(raw, i + 2, low) ||
                        low < 0xDC00 || low > 0xDFFF)
                        return false;
                    i += 6;
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return false;
            }
            continue;
        }
        if (c < 0x20)
            return false;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence(raw, i);
        if (len == 0)
            return false;
        out.append(raw.data() + i, len);
        i += len;
    }
    return true;
}

// The text of a string body; false when a strict reader would refuse it.
bool string_text(const char* begin, const char* end, bool plain, std::string& scratch, QString& out) {
    if (plain) {
        out = QString::fromLatin1(begin, end - begin);
        return true;
    }
    if (!decode_string(std::string_view(begin, static_cast<std::size_t>(end - begin)), scratch))
        return false;
    // The same conversion as the full reader, so a leading U+FEFF stays part of the text.
    out = utf8_to_qstring(scratch);
    return true;
}

std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Every byte counts. Titles are mostly 8 to 32 bytes long: for those the hash reads four words at
// fixed places (overlapping when shorter), so it has no loop whose length the processor must guess,
// and the multiplications run side by side.
std::uint64_t hash_bytes(const char* p, std::size_t n) {
    constexpr std::uint64_t k0 = 0xA0761D6478BD642Full, k1 = 0xE7037ED1A0B428DBull,
                            k2 = 0x8EBC6AF09C88C6E3ull, k3 = 0x589965CC75374CC3ull;
    if (n > 32) {
        std::uint64_t h = mix(load_word(p + n - 16) ^ k1, load_word(p + n - 8) ^ k2);
        for (std::size_t i = 0; i + 16 < n; i += 16)
            h ^= mix(load_word(p + i) ^ k3 ^ i, load_word(p + i + 8) ^ k0);
        return mix(h ^ n, k0);
    }
    if (n > 16) {
        const std::uint64_t h = mix(load_word(p) ^ k1, load_word(p + 8) ^ k2) ^
                                mix(load_word(p + n - 16) ^ k3, load_word(p + n - 8) ^ k0);
        return mix(h ^ n, k0);
    }
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
        a = load_word(p);
        b = load_word(p + n - 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        a = lo, b = hi;
    } else if (n > 0) {
        const auto byte = [&](std::size_t k) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(p[k]));
        };
        a = (byte(0) << 16) | (byte(n / 2) << 8) | byte(n - 1);
    }
    return mix(mix(a ^ k1, b ^ k2) ^ n, k0);
}

// Equal bytes, read as the hash reads them.
bool same_bytes(const char* a, const char* b, std::size_t n) {
    const auto word_differs = [&](std::size_t at) { return load_word(a + at) ^ load_word(b + at); };
    if (n > 32) {
        for (std::size_t i = 0; i + 16 < n; i += 16)
            if ((word_differs(i) | word_differs(i + 8)) != 0)
                return false;
        return (word_differs(n - 16) | word_differs(n - 8)) == 0;
    }
    if (n > 16)
        return (word_differs(0) | word_differs(8) | word_differs(n - 16) | word_differs(n - 8)) == 0;
    if (n >= 8)
        return (word_differs(0) | word_differs(n - 8)) == 0;
    return std::memcmp(a, b, n) == 0;
}

// Raw string bodies (escapes and all) to their decoded text. The table is probed on every title of
// every card, so what a probe reads is kept small and close together: the hashes in one array, the
// raw bytes of the distinct titles copied into one pool (not left scattered over the megabytes read).
class TitleTable {
  public:
    TitleTable() : slots_(1024) {}

    // Null when the body is not a string a strict reader takes. Valid until the next call.
    const QString* text_of(const char* begin, const char* end, bool plain, std::string& scratch) {
        const auto len = static_cast<std::size_t>(end - begin);
        const std::uint64_t hash = std::max<std::uint64_t>(hash_bytes(begin, len), 1);
        std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash) & mask;
        for (;;) {
            const Slot& slot = slots_[at];
            if (slot.hash == 0)
                break;
            if (slot.hash == hash) {
                const Known& known = known_[slot.index];
                if (known.len == len && same_bytes(raw_.data() + known.offset, begin, len))
                    return &known.text;
            }
            at = (at + 1) & mask;
        }
        QString text;
        if (!string_text(begin, end, plain, scratch, text))
            return nullptr;
        if ((known_.size() + 1) * 2 > slots_.size()) {
            grow();
            mask = slots_.size() - 1;
            at = static_cast<std::size_t>(hash) & mask;
            while (slots_[at].hash != 0)
                at = (at + 1) & mask;
        }
        slots_[at] = Slot{hash, known_.size()};
        known_.push_back(Known{raw_.size(), len, std::move(text)});
        raw_.append(begin, len);
        return &known_.back().text;
    }

  private:
    struct Slot {
        std::uint64_t hash = 0; // 0: free (a real hash of 0 is stored as 1)
        std::size_t index = 0;  // into known_
    };
    struct Known {
        std::size_t offset; // into raw_
        std::size_t len;
        QString text;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.hash == 0)
                continue;
            std::size_t at = static_cast<std::size_t>(s.hash) & mask;
            while (slots_[at].hash != 0)
                at = (at + 1) & mask;
            slots_[at] = s;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Known> known_; // a text handed out is copied before the next call can move it
    std::string raw_;
};

class Scan {
  public:
    explicit Scan(const QByteArray& bytes) : p_(bytes.constData()), end_(bytes.constData() + bytes.size()) {}

    std::optional<CardDatabase> run() {
        CardDatabase db;
        p_ = skip_blanks(p_, end_);
        if (!take('{'))
            return std::nullopt;
        if (!take('}')) {
            do {
                QString game;
                if (!member_name(game) || !take('{'))
                    return std::nullopt;
                // A repeated game keeps its first place and takes the last value.
                GameCards& cards = db.get_or_insert(game);
                cards.clear();
                if (!read_cards(cards))
                    return std::nullopt;
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        }
        if (p_ != end_)
            return std::nullopt;
        return db;
    }

  private:
    // The character `c` next (blanks after it skipped), or false with nothing taken.
    bool take(char c) {
        if (p_ == end_ || *p_ != c)
            return false;
        p_ = skip_blanks(p_ + 1, end_);
        return true;
    }

    // A member name and its colon.
    bool member_name(QString& name) {
        if (p_ == end_ || *p_ != '"')
            return false;
        bool plain = false;
        const char* close = string_end(p_ + 1, end_, plain);
        if (close == nullptr || !string_text(p_ + 1, close, plain, scratch_, name))
            return false;
        p_ = skip_blanks(close + 1, end_);
        return take(':');
    }

    // After a game's opening brace, to its closing brace. The cards are gathered first and then put
    // into the map, whose index is made once at its final size rather than rebuilt at every doubling.
    bool read_cards(GameCards& cards) {
        if (take('}'))
            return true;
        pending_.clear();
        do {
            const char* card_start = p_;
            QString number;
            if (!member_name(number) || !take('['))
                return false;
            QStringList titles;
            titles.reserve(last_card_size_);
            if (!take(']')) {
                do {
                    if (p_ == end_ || *p_ != '"')
                        return false;
                    bool plain = false;
                    const char* close = string_end(p_ + 1, end_, plain);
                    if (close == nullptr)
                        return false;
                    const QString* title = titles_.text_of(p_ + 1, close, plain, scratch_);
                    if (title == nullptr)
                        return false;
                    titles.append(*title);
                    p_ = skip_blanks(close + 1, end_);
                } while (take(','));
                if (!take(']'))
                    return false;
            }
            last_card_size_ = titles.size();
            if (pending_.capacity() == 0) {
                // Room for as many cards as the rest of the text holds at this card's size: the
                // part never written takes address space, not memory.
                const auto card_bytes = std::max<std::size_t>(static_cast<std::size_t>(p_ - card_start), 64);
                pending_.reserve(static_cast<std::size_t>(end_ - p_) / card_bytes + 16);
            }
            pending_.emplace_back(std::move(number), std::move(titles));
        } while (take(','));
        if (!take('}'))
            return false;
        cards.reserve(pending_.size());
        // A repeated card number keeps its first place and takes the last value.
        for (auto& [number, titles] : pending_)
            cards.set(number, std::move(titles));
        pending_.clear();
        return true;
    }

    const char* p_;
    const char* end_;
    TitleTable titles_;
    std::string scratch_;
    qsizetype last_card_size_ = 0;
    std::vector<std::pair<QString, QStringList>> pending_; // the cards of the game being read
};

} // namespace

std::optional<CardDatabase> scan_card_memory(const QByteArray& bytes) {
    return Scan(bytes).run();
}
