/*
 * Turns JSON text into a tree of Json values by recursive descent. ParseJson makes a parser for
 * one text and runs it once; Value looks at the next character, picks the kind and calls itself
 * for members and items, while the helpers move the shared position i_ forward. A false from any
 * of them is passed straight up, and the half-built tree is dropped.
 */
#include "support/json_value.h"

#include <cstdlib>
#include <cstring>

#include "platform/bytes/cp437.h"

namespace korvel::testing {

namespace {

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}
  std::optional<Json> Parse() {
    Json j;
    if (!Value(j)) return std::nullopt;
    Space();
    // Only blanks may follow the value, so a text such as "1 2" is refused as a whole.
    if (i_ != s_.size()) return std::nullopt;
    return j;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Literal(std::string_view word) {
    // substr gives a shorter piece near the end of the text, which then differs from the word; i_
    // moves only on a match.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Hex4(uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 0xE, 0xE9.
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool Str(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      // Only an unescaped quote gets here, as the character after a backslash is consumed together
      // with it below.
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low;
            if (!Literal("\\u") || !Hex4(low)) return false;
            // A character beyond 0xFFFF comes as two escapes that carry ten bits each: D83D and
            // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          platform::AppendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Value(Json& j) {
    Space();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      j.kind = Json::Object;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      while (true) {
        Space();
        std::string key;
        if (!Str(key)) return false;
        Space();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        if (!Value(j.members[key])) return false;
        Space();
        // After a comma the loop demands another key, so a comma right before the closing brace
        // makes Str fail.
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      j.kind = Json::Array;
      ++i_;
      Space();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      while (true) {
        j.items.emplace_back();
        // The reference from back() stays good during the call, because nested values grow their
        // own items and not this vector.
        if (!Value(j.items.back())) return false;
        Space();
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      j.kind = Json::String;
      return Str(j.text);
    }
    if (Literal("true")) return j.kind = Json::Bool, j.boolean = true, true;
    if (Literal("false")) return j.kind = Json::Bool, true;
    // A fresh Json is already of kind Null, so nothing is set here.
    if (Literal("null")) return true;
    const size_t start = i_;
    while (i_ < s_.size() && std::strchr("+-0123456789.eE", s_[i_]) != nullptr) ++i_;
    if (i_ == start) return false;
    j.kind = Json::Number;
    // strtod needs a terminated string, which a view into the text is not, hence the copy.
    j.number = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text) { return JsonParser(text).Parse(); }

}  // namespace korvel::testing
