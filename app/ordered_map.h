#pragma once
// A map that keeps insertion order: a new key goes last, storing under an existing key replaces the
// value in its place, erasing closes the gap. The stored files depend on this order.
#include <algorithm>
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
    void clear() { items_.clear(); }

    iterator find(const K& key) {
        return std::find_if(items_.begin(), items_.end(), [&](const value_type& e) { return e.first == key; });
    }
    const_iterator find(const K& key) const {
        return std::find_if(items_.begin(), items_.end(), [&](const value_type& e) { return e.first == key; });
    }
    bool contains(const K& key) const { return find(key) != end(); }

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
        items_.emplace_back(key, std::move(value));
        return items_.back().second;
    }

    // The stored value, or a default one appended at the end.
    V& get_or_insert(const K& key) {
        auto it = find(key);
        if (it != end())
            return it->second;
        items_.emplace_back(key, V{});
        return items_.back().second;
    }

    bool erase(const K& key) {
        auto it = find(key);
        if (it == end())
            return false;
        items_.erase(it);
        return true;
    }

    std::vector<K> keys() const {
        std::vector<K> out;
        out.reserve(items_.size());
        for (const auto& e : items_)
            out.push_back(e.first);
        return out;
    }

    bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

  private:
    std::vector<value_type> items_;
};
