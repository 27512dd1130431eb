/*
 * A process-wide map from name to byte span, guarded by one mutex, which RegisterResources fills
 * and FindResource and ResourcesIn read. The keys are string_views into the registered tables, so
 * those tables must stay alive. emplace leaves a name already present untouched. std::less<> lets
 * find take a string_view without building a std::string.
 */
#include "platform/resources.h"

#include <map>
#include <mutex>

namespace lumora::platform {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string_view, std::span<const std::uint8_t>, std::less<>> byName;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResources(std::span<const TResource> table) {
  Registry& registry = TheRegistry();
  const std::lock_guard guard(registry.lock);
  for (const TResource& resource : table) registry.byName.emplace(resource.Name, resource.Bytes);
}

std::optional<std::span<const std::uint8_t>> FindResource(std::string_view name) {
  Registry& registry = TheRegistry();
  const std::lock_guard guard(registry.lock);
  const auto found = registry.byName.find(name);
  if (found == registry.byName.end()) return std::nullopt;
  return found->second;
}

std::vector<TResource> ResourcesIn(std::string_view folder) {
  Registry& registry = TheRegistry();
  const std::lock_guard guard(registry.lock);
  std::vector<TResource> found;
  for (const auto& [name, bytes] : registry.byName) {
    // With folder "icons/program" (13 characters), "icons/program/16" is inside: it is longer than
    // 14 and has '/' at index 13. "icons/programs" fails the '/' test, and "icons/program/" fails
    // the length test.
    const bool inside =
        name.size() > folder.size() + 1 && name.starts_with(folder) && name[folder.size()] == '/';
    if (inside) found.push_back(TResource{name, bytes});
  }
  return found;
}

}  // namespace lumora::platform
