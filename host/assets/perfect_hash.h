#pragma once
// Hash-and-displace perfect hashing shared by the build-time generator and the run-time
// lookup, so both always agree on where a key lives.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

namespace movra::assets {

constexpr std::uint64_t seeded_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // Finaliser: FNV alone mixes the last bytes poorly, and keys share long prefixes.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

struct PerfectHashLayout {
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::int32_t> slots;           // entry index per slot, -1 when empty
};

inline std::size_t bucket_count_for(std::size_t keys) { return std::max<std::size_t>(1, (keys + 3) / 4); }
inline std::size_t slot_count_for(std::size_t keys) { return std::max<std::size_t>(1, keys + keys / 4 + 1); }

// Keys must be distinct. Buckets are placed largest first; each gets the first displacement
// that sends all its keys to free, distinct slots.
inline PerfectHashLayout build_perfect_hash(const std::vector<std::string_view>& keys) {
  const std::size_t nb = bucket_count_for(keys.size());
  const std::size_t m = slot_count_for(keys.size());
  std::vector<std::vector<std::int32_t>> buckets(nb);
  for (std::size_t i = 0; i < keys.size(); ++i)
    buckets[seeded_hash(keys[i], 0) % nb].push_back(static_cast<std::int32_t>(i));
  std::vector<std::size_t> order(nb);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout out{std::vector<std::uint32_t>(nb, 0), std::vector<std::int32_t>(m, -1)};
  std::vector<std::size_t> placed;
  for (std::size_t b : order) {
    if (buckets[b].empty()) continue;
    for (std::uint32_t d = 1;; ++d) {
      placed.clear();
      bool fits = true;
      for (std::int32_t idx : buckets[b]) {
        std::size_t s = seeded_hash(keys[idx], d) % m;
        if (out.slots[s] != -1 || std::find(placed.begin(), placed.end(), s) != placed.end()) {
          fits = false;
          break;
        }
        placed.push_back(s);
      }
      if (!fits) continue;
      for (std::size_t k = 0; k < placed.size(); ++k) out.slots[placed[k]] = buckets[b][k];
      out.displacements[b] = d;
      break;
    }
  }
  return out;
}

// Slot a key would occupy; the caller still compares the stored key.
constexpr std::size_t perfect_hash_slot(std::string_view key, const std::uint32_t* displacements, std::size_t nb,
                                        std::size_t m) {
  return seeded_hash(key, displacements[seeded_hash(key, 0) % nb]) % m;
}

}  // namespace movra::assets
