#pragma once
// The front end compiled into the executable: Brotli-compressed files found by key in
// constant time. The table itself is generated at build time (asset_gen.cpp).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace movra::assets {

struct Entry {
  std::string_view key;  // absolute path, e.g. "/desktop.html"
  std::uint32_t offset;  // into the blob
  std::uint32_t compressed_size;
  std::uint32_t size;
  std::string_view content_type;
};

struct Table {
  std::span<const Entry> entries;
  std::span<const std::uint32_t> displacements;
  std::span<const std::int32_t> slots;
  const unsigned char* blob = nullptr;
};

// The table linked into this executable (empty when the front end was not built).
const Table& embedded_table();

const Entry* find(const Table& table, std::string_view key);

struct Asset {
  std::string body;
  std::string_view content_type;
};

// Answers a request path (query and fragment allowed) the way the app origin serves pages:
// "/desktop" and "/desktop?overlay=overlay" give "/desktop.html". The error text is
// "asset not found: " + path.
Result<Asset> serve(const Table& table, std::string_view request_path);

// Percent-decoding that never rejects: malformed escapes stay as written and byte
// sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view in);

std::string_view content_type_for(std::string_view path);

}  // namespace movra::assets
