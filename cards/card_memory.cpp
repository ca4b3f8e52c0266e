#include "cards/card_memory.h"
#include "cards/card_memory_scan.h"
#include "base/json_text.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {
// Each fresh 4 KB page traps once when first written, and for a file of tens of megabytes the traps
// cost more than the reading (a quarter of a second for 80 MB on a virtual machine). Where the system
// hands out large pages on request, the buffer asks for them; elsewhere this does nothing.
void ask_for_large_pages(char* data, qint64 size) {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + large_page - 1) & ~(large_page - 1);
    const auto last =
        (reinterpret_cast<std::uintptr_t>(data) + static_cast<std::uintptr_t>(size)) & ~(large_page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// The stored text of each distinct title, made once. The cards of a game share their titles' text
// (loading shares it, and printing copies it from the playlist), so a title's characters are found
// by where they live: the same place and length is the same text while the memory is not changed.
class StoredTexts {
  public:
    StoredTexts() : slots_(1024) {}

    // Valid until the next call.
    std::string_view of(const QString& text) {
        const auto place = reinterpret_cast<std::uintptr_t>(text.constData());
        const auto size = static_cast<std::size_t>(text.size());
        const std::uint64_t hash = (place ^ (size << 48)) * 0x9E3779B97F4A7C15ull;
        std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>(hash >> 20) & mask;
        while (slots_[at].used) {
            const Slot& slot = slots_[at];
            if (slot.place == place && slot.size == size)
                return std::string_view(pool_.constData() + slot.offset, slot.length);
            at = (at + 1) & mask;
        }
        const qsizetype offset = pool_.size();
        append_stored_string(pool_, text);
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
            mask = slots_.size() - 1;
            at = static_cast<std::size_t>(hash >> 20) & mask;
            while (slots_[at].used)
                at = (at + 1) & mask;
        }
        slots_[at] = Slot{true, place, size, hash, offset, static_cast<std::size_t>(pool_.size() - offset)};
        ++used_;
        return std::string_view(pool_.constData() + offset, static_cast<std::size_t>(pool_.size() - offset));
    }

  private:
    struct Slot {
        bool used = false;
        std::uintptr_t place = 0;
        std::size_t size = 0;
        std::uint64_t hash = 0;
        qsizetype offset = 0;
        std::size_t length = 0;
    };

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.used)
                continue;
            std::size_t at = static_cast<std::size_t>(slot.hash >> 20) & mask;
            while (slots_[at].used)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    QByteArray pool_;
};

// A member name in the stored form. Card numbers and most game names are characters that stand for
// themselves, written without a detour.
template <typename Put> void put_name(const QString& text, Put&& put) {
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            QByteArray stored;
            append_stored_string(stored, text);
            put(std::string_view(stored.constData(), static_cast<std::size_t>(stored.size())));
            return;
        }
    }
    put(std::string_view("\"", 1));
    const QByteArray latin1 = text.toLatin1();
    put(std::string_view(latin1.constData(), static_cast<std::size_t>(latin1.size())));
    put(std::string_view("\"", 1));
}

// The whole text as pieces, in order.
template <typename Put> void put_card_memory(const CardDatabase& cards, StoredTexts& titles, Put&& put) {
    using namespace std::string_view_literals;
    put("{"sv);
    bool first_game = true;
    for (const auto& [game, game_cards] : cards) {
        if (!first_game)
            put(", "sv);
        first_game = false;
        put_name(game, put);
        put(": {"sv);
        bool first_card = true;
        for (const auto& [number, card_titles] : game_cards) {
            if (!first_card)
                put(", "sv);
            first_card = false;
            put_name(number, put);
            put(": ["sv);
            bool first_title = true;
            for (const QString& title : card_titles) {
                if (!first_title)
                    put(", "sv);
                first_title = false;
                put(titles.of(title));
            }
            put("]"sv);
        }
        put("}"sv);
    }
    put("}"sv);
}
} // namespace

QByteArray card_memory_text(const CardDatabase& cards) {
    // Written straight from the memory: a JSON tree of 100,000 cards costs more than the memory, and
    // its ordered objects look each member up one by one. Measured first, then written into a buffer
    // of the exact size: growing a buffer of tens of megabytes copies it, and each copy touches fresh
    // pages.
    StoredTexts titles;
    std::size_t size = 0;
    put_card_memory(cards, titles, [&](std::string_view piece) { size += piece.size(); });
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    ask_for_large_pages(bytes.data(), bytes.size());
    char* at = bytes.data();
    char* const end = at + bytes.size();
    bool fits = true;
    put_card_memory(cards, titles, [&](std::string_view piece) {
        if (piece.size() > static_cast<std::size_t>(end - at)) {
            fits = false;
            return;
        }
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    });
    // Both walks put the same pieces; anything else is a fault of this function, never of the data.
    if (!fits || at != end)
        qFatal("card_memory_text: the written text does not have its measured size");
    return bytes;
}

namespace {
LoadedCardMemory damaged(QString why) {
    LoadedCardMemory out;
    out.damaged = true;
    out.problem = std::move(why);
    return out;
}

// Builds the memory from the parser's events: a JSON tree would look every card up linearly in its
// ordered objects, so 40,000 cards of one game took seconds. Takes exactly what the tree walk took:
// games that are objects, cards that are arrays of text; anything else under a game or a card is
// skipped and marks the file damaged. A repeated game keeps its first place and its last value, a
// repeated card number likewise.
class CardMemoryReader : public nlohmann::json_sax<nlohmann::ordered_json> {
  public:
    LoadedCardMemory out;
    QString error;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& val) override {
        if (skip_depth_ == 0 && depth_ == 3) {
            // The cards of a game draw from one playlist: each title text is decoded once and shared.
            auto [it, added] = known_titles_.try_emplace(val);
            if (added)
                it->second = utf8_to_qstring(val);
            titles_.push_back(it->second);
            return true;
        }
        return scalar();
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& val) override {
        if (skip_depth_ > 0)
            return true;
        if (depth_ == 1)
            game_ = utf8_to_qstring(val);
        else if (depth_ == 2)
            number_ = utf8_to_qstring(val);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = QString::fromUtf8(e.what());
        return false;
    }

  private:
    // A value where a game, a card or a title should be: skipped (inside a skipped value), or a wrong
    // shape.
    bool scalar() {
        if (skip_depth_ > 0)
            return true;
        if (depth_ == 0)
            return top_fails();
        if (depth_ == 1)
            wrong_game();
        else if (depth_ == 2)
            wrong_card();
        else
            title_wrong_ = true;
        return true;
    }

    bool open(bool object) {
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        switch (depth_) {
        case 0:
            if (!object)
                return top_fails();
            depth_ = 1;
            return true;
        case 1:
            if (!object) {
                wrong_game();
                skip_depth_ = 1;
                return true;
            }
            game_cards_ = &out.cards.get_or_insert(game_);
            game_cards_->clear(); // a repeated game: the last value counts, at the first place
            depth_ = 2;
            return true;
        case 2:
            if (object) {
                wrong_card();
                skip_depth_ = 1;
                return true;
            }
            titles_.clear();
            title_wrong_ = false;
            depth_ = 3;
            return true;
        default:
            title_wrong_ = true;
            skip_depth_ = 1;
            return true;
        }
    }

    bool close() {
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        if (depth_ == 3) {
            if (title_wrong_)
                wrong_card();
            else
                game_cards_->set(number_, std::move(titles_));
            titles_ = {};
        }
        --depth_;
        return true;
    }

    bool top_fails() {
        error = QStringLiteral("the top level is not an object");
        return false;
    }
    void wrong_game() {
        out.damaged = true;
        out.problem = QStringLiteral("the cards of \"%1\" are not an object").arg(game_);
    }
    void wrong_card() {
        out.damaged = true;
        out.problem = QStringLiteral("card %1 of \"%2\" is not a list of titles").arg(number_, game_);
    }

    int depth_ = 0;      // 1 in the games object, 2 in a game's cards, 3 in a card's titles
    int skip_depth_ = 0; // nesting inside a value that is skipped
    QString game_, number_;
    GameCards* game_cards_ = nullptr;
    QStringList titles_;
    bool title_wrong_ = false;
    std::unordered_map<std::string, QString> known_titles_;
};
} // namespace

LoadedCardMemory parse_card_memory(const QByteArray& bytes) {
    // The quick reader takes the file as this program writes it; anything else gets the full reader.
    if (std::optional<CardDatabase> cards = scan_card_memory(bytes)) {
        LoadedCardMemory out;
        out.cards = std::move(*cards);
        return out;
    }
    return parse_card_memory_fully(bytes);
}

LoadedCardMemory parse_card_memory_fully(const QByteArray& bytes) {
    CardMemoryReader reader;
    bool ok = false;
    try {
        ok = nlohmann::ordered_json::sax_parse(bytes.begin(), bytes.end(), &reader);
    } catch (const std::exception& e) {
        return damaged(QString::fromUtf8(e.what()));
    }
    if (!ok)
        return damaged(reader.error.isEmpty() ? QStringLiteral("not JSON") : reader.error);
    return std::move(reader.out);
}

LoadedCardMemory read_card_memory_file(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    // One read of the known size: a buffer grown while reading copies tens of megabytes over and over.
    QByteArray bytes;
    const qint64 size = file.size();
    if (size > 0) {
        bytes.resize(static_cast<qsizetype>(size));
        ask_for_large_pages(bytes.data(), size);
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(bytes.data() + got, size - got);
            if (n < 0)
                return damaged(file.errorString());
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(static_cast<qsizetype>(got));
    }
    // Whatever the size did not announce (a file that grew meanwhile, a device without a size).
    const QByteArray rest = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return damaged(file.errorString());
    if (!rest.isEmpty())
        bytes.append(rest);
    return parse_card_memory(bytes);
}
