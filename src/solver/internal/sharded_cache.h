#pragma once

// A process-wide, weight-bounded cache split into 16 shards, each with its
// own lock, first-in first-out eviction and keyed hash. Nothing is computed
// under a lock: callers look up, compute unlocked, then insert, and the
// first value stored under a key wins.
//
// A computation that fails by exception stores nothing, and no lock is held
// while it runs, so it leaves neither a half-made entry nor a blocked shard.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

namespace tv::solver {

inline std::uint64_t mix_hash(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

template <class Key, class Value, class Hash = std::hash<Key>>
class ShardedCache {
public:
    static constexpr std::size_t kShards = 16;

    explicit ShardedCache(std::uint64_t budget) : shard_budget_(budget / kShards) {
        std::random_device random;
        selector_key_ = (std::uint64_t{random()} << 32) | random();
        for (auto& shard : shards_) {
            std::uint64_t key = (std::uint64_t{random()} << 32) | random();
            shard.map = Map(16, KeyedHash{key});
        }
    }

    std::uint64_t shard_budget() const { return shard_budget_; }
    std::uint64_t hits() const { return hits_.load(std::memory_order_relaxed); }
    std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
    void count_hit() { hits_.fetch_add(1, std::memory_order_relaxed); }
    void count_miss() { misses_.fetch_add(1, std::memory_order_relaxed); }

    std::optional<Value> lookup(const Key& key) {
        Shard& shard = shard_of(key);
        std::lock_guard lock(shard.mutex);
        auto it = shard.map.find(key);
        if (it == shard.map.end()) return std::nullopt;
        return it->second.first;
    }

    // Stores `value` unless it is heavier than a shard's share; gives the
    // value the caller is to use (a value stored meanwhile under the same
    // key wins).
    Value insert(const Key& key, Value value, std::uint64_t weight) {
        if (weight > shard_budget_) return value;
        Shard& shard = shard_of(key);
        std::lock_guard lock(shard.mutex);
        if (auto it = shard.map.find(key); it != shard.map.end()) return it->second.first;
        while (shard.weight + weight > shard_budget_ && !shard.queue.empty()) {
            auto it = shard.map.find(shard.queue.front());
            if (it != shard.map.end()) {
                shard.weight -= it->second.second;
                shard.map.erase(it);
            }
            shard.queue.pop_front();
        }
        shard.queue.push_back(key);
        try {
            shard.map.emplace(key, std::pair{value, weight});
        } catch (...) {
            shard.queue.pop_back();
            throw;
        }
        shard.weight += weight;
        return value;
    }

    // Looks `key` up, counting a hit or a miss; on a miss runs `compute()`
    // unlocked and stores its value with the weight `weigh(value)` gives.
    template <class Compute, class Weigh>
    Value get_or_compute(const Key& key, Compute&& compute, Weigh&& weigh) {
        if (auto found = lookup(key)) {
            count_hit();
            return std::move(*found);
        }
        count_miss();
        Value value = compute();
        std::uint64_t weight = weigh(value);
        return insert(key, std::move(value), weight);
    }

    std::size_t size() {
        std::size_t total = 0;
        for (auto& shard : shards_) {
            std::lock_guard lock(shard.mutex);
            total += shard.map.size();
        }
        return total;
    }

private:
    struct KeyedHash {
        std::uint64_t key = 0;
        std::size_t operator()(const Key& k) const { return mix_hash(Hash{}(k) ^ key); }
    };
    using Map = std::unordered_map<Key, std::pair<Value, std::uint64_t>, KeyedHash>;
    struct Shard {
        std::mutex mutex;
        std::deque<Key> queue;
        Map map;
        std::uint64_t weight = 0;
    };

    Shard& shard_of(const Key& key) { return shards_[mix_hash(Hash{}(key) ^ selector_key_) & (kShards - 1)]; }

    std::uint64_t shard_budget_;
    std::uint64_t selector_key_ = 0;
    std::array<Shard, kShards> shards_;
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> misses_{0};
};

}  // namespace tv::solver
