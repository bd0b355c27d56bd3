// The little of JSON the tests read: the browser's DevTools messages and
// what the feed reader script prints.
#pragma once
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::testing {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json* Get(const std::string& key) const {
    auto it = members.find(key);
    return kind == Object && it != members.end() ? &it->second : nullptr;
  }
  // A member down a path of keys, or null.
  const Json* At(std::initializer_list<const char*> path) const {
    const Json* j = this;
    for (const char* key : path) {
      if (j == nullptr) return nullptr;
      j = j->Get(key);
    }
    return j;
  }
  // The string down a path, "<none>" where there is no string.
  std::string TextAt(std::initializer_list<const char*> path) const {
    const Json* j = At(path);
    return j != nullptr && j->kind == String ? j->text : "<none>";
  }
  // The number down a path, 0 where there is none.
  double NumberAt(std::initializer_list<const char*> path) const {
    const Json* j = At(path);
    return j != nullptr && j->kind == Number ? j->number : 0;
  }
};

// The value the text holds, or nothing when it is no JSON.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace korvel::testing
