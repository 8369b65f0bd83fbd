// Host-side records behind the object model's opaque handles. Private to the
// runtime: neither the module nor the tool includes this.
#ifndef TARNIX_MINIHOST_OBJECTMODEL_H
#define TARNIX_MINIHOST_OBJECTMODEL_H

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "minihost/Runtime.h"

namespace minihost {

// Items of one owner, looked up by (class id, name). The few classes of an
// owner each get a hashed map of their own.
class ItemRegistry {
 public:
  OvItem* Find(unsigned classId, std::string_view name) const;
  // Null when (class id, name) is taken.
  OvItem* Insert(std::unique_ptr<OvItem> item);

 private:
  using ByName = std::unordered_map<std::string, std::unique_ptr<OvItem>, TextHash, std::equal_to<>>;
  std::vector<std::pair<unsigned, ByName>> classes_;
};

}  // namespace minihost

struct OvSimCaseData {
  bool valid = true;
  minihost::ItemRegistry objects;
};

struct OvProjectData {
  unsigned userInstance = 0;
  bool valid = true;
  minihost::ItemRegistry streams;
  // Lines are one namespace whatever their class.
  std::unordered_map<std::string, std::unique_ptr<OvItem>, minihost::TextHash, std::equal_to<>> lines;
  std::unique_ptr<OvItem> config;
  std::unique_ptr<OvSimCaseData> simCase;
};

#endif  // TARNIX_MINIHOST_OBJECTMODEL_H
