#include "app/feature.h"

#include <algorithm>
#include <string_view>

namespace movra {
namespace {

// Filled by static initialisers in other files: constructed on first use.
std::vector<FeatureEntry>& registry() {
  static std::vector<FeatureEntry> entries;
  return entries;
}

}  // namespace

FeatureRegistration::FeatureRegistration(FeatureEntry entry) { registry().push_back(entry); }

std::vector<FeatureEntry> registered_features() {
  auto entries = registry();
  std::sort(entries.begin(), entries.end(), [](const FeatureEntry& a, const FeatureEntry& b) {
    return a.setup_order != b.setup_order ? a.setup_order < b.setup_order
                                          : std::string_view(a.name) < std::string_view(b.name);
  });
  return entries;
}

}  // namespace movra
