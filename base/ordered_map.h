#pragma once
// A map that keeps insertion order: a new key goes last, storing under an existing key replaces the
// value in its place, erasing closes the gap. The stored files depend on this order.
//
// The entries live in a vector (the order) and a hash index maps each key to its place, so a lookup
// costs the same for the 40,000th game or card as for the first: loading a file stays linear.
// Erasing is linear (the places after the gap move), which the rare deletions can afford. A key
// must never be changed through an iterator: the index would no longer find it.
#include <QHash>
#include <utility>
#include <vector>

template <typename K, typename V> class OrderedMap {
  public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        index_.clear();
    }
    void reserve(std::size_t n) {
        items_.reserve(n);
        index_.reserve(static_cast<qsizetype>(n));
    }

    iterator find(const K& key) {
        auto it = index_.constFind(key);
        return it == index_.cend() ? items_.end() : items_.begin() + it.value();
    }
    const_iterator find(const K& key) const {
        auto it = index_.constFind(key);
        return it == index_.cend() ? items_.end() : items_.begin() + it.value();
    }
    bool contains(const K& key) const { return index_.contains(key); }

    // Null when the key is absent.
    V* get(const K& key) {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }
    const V* get(const K& key) const {
        auto it = find(key);
        return it == end() ? nullptr : &it->second;
    }

    // Replaces in place, or appends a new key at the end.
    V& set(const K& key, V value) {
        auto it = find(key);
        if (it != end()) {
            it->second = std::move(value);
            return it->second;
        }
        return append(key, std::move(value));
    }

    // The stored value, or a default one appended at the end.
    V& get_or_insert(const K& key) {
        auto it = find(key);
        if (it != end())
            return it->second;
        return append(key, V{});
    }

    bool erase(const K& key) {
        auto found = index_.constFind(key);
        if (found == index_.cend())
            return false;
        const std::ptrdiff_t at = found.value();
        index_.erase(found);
        items_.erase(items_.begin() + at);
        for (std::size_t i = static_cast<std::size_t>(at); i < items_.size(); ++i)
            index_[items_[i].first] = static_cast<std::ptrdiff_t>(i);
        return true;
    }

    // The entry of `from` under `to`, in its place. False when `from` is absent or `to` is taken.
    bool rename(const K& from, const K& to) {
        auto found = index_.constFind(from);
        if (found == index_.cend() || index_.contains(to))
            return false;
        const std::ptrdiff_t at = found.value();
        index_.erase(found);
        index_.insert(to, at);
        items_[static_cast<std::size_t>(at)].first = to;
        return true;
    }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& e : items_)
            out.push_back(e.first);
        return out;
    }

    // Equal entries in equal order; the index follows from them.
    bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

  private:
    V& append(const K& key, V value) {
        index_.insert(key, static_cast<std::ptrdiff_t>(items_.size()));
        items_.emplace_back(key, std::move(value));
        return items_.back().second;
    }

    std::vector<value_type> items_;
    QHash<K, std::ptrdiff_t> index_;
};
