#include "host/acs.h"

#include <string>

#include "comm/session.h"
#include "host/host_files.h"
#include "platform/os/clock.h"

namespace korvel {

namespace {

constexpr char kTrue = '^';
constexpr char kFalse = '%';

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTruth(char c) { return c == kTrue || c == kFalse; }
bool TakesOneCharacter(char c) {
  switch (c) {
    case 'C': case 'E': case 'F': case 'G': case 'J':
    case 'M': case 'O': case 'R': case 'V': case 'Z':
      return true;
    default:
      return false;
  }
}

// Decimal digits as a 32-bit number; an empty text or one that does not fit
// reads as 0.
int32_t DigitsValue(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return 0;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

// The number argument: low 16 bits as a signed value.
int16_t NumberArgument(std::string_view digits) {
  return static_cast<int16_t>(static_cast<uint16_t>(DigitsValue(digits) & 0xFFFF));
}

struct Token {
  std::string text;
  size_t start = 0;
  size_t end = 0;
};

// w and i are 0-based here; i stands on a condition letter.
Token NextAcsToken(const std::string& w, size_t i) {
  Token t;
  t.text = std::string(1, w[i]);
  t.start = i;
  if (i > 0 && w[i - 1] == '!') {
    t.text.insert(t.text.begin(), '!');
    t.start = i - 1;
  }
  if (TakesOneCharacter(w[i])) {
    if (i + 1 < w.size()) t.text += w[++i];
  } else {
    while (i + 1 < w.size() && IsDigit(w[i + 1])) t.text += w[++i];
  }
  t.end = i;
  return t;
}

bool EvaluateCondition(const HostValues& host, std::string_view token, int16_t userNumber) {
  bool invert = false;
  if (!token.empty() && token[0] == '!') {
    invert = true;
    token.remove_prefix(1);
  }
  if (token.empty()) return invert;
  char letter = token[0];
  std::string_view arg = token.substr(1);
  char a = arg.empty() ? '\0' : arg[0];
  if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
  int16_t n = NumberArgument(arg);
  const HostUser& u = host.User;
  const Session& s = Sess();
  bool result = false;  // letters and arguments without a meaning are false
  switch (letter) {
    case 'B': {
      int32_t speed = DigitsValue(std::string(arg) + "00");
      result = s.ComSpeed == 0 || speed <= s.ComSpeed;
      break;
    }
    case 'D': result = u.DValue() >= n; break;
    case 'E':
      if (a == 'A') result = u.Flag(15);
      else if (a == 'V') result = u.Flag(12);
      else if (a == 'N') result = !u.Flag(12) && !u.Flag(15);
      break;
    case 'F': result = IsLetter(a) && u.Letter(a); break;
    case 'G': result = !arg.empty() && a == u.GLetter(); break;
    case 'J': result = a == 'J' && u.Flag(14); break;
    case 'M': result = a == 'M'; break;
    case 'N': result = static_cast<int32_t>(s.NodeNumber) == n; break;
    case 'P': result = u.PValue() >= n; break;
    case 'S': result = u.Level() >= n; break;
    case 'T': result = static_cast<int32_t>(n) <= s.Caller.SecondsLeft / 60; break;
    case 'U': result = userNumber == n; break;
    case 'Y': {
      platform::DateTime now = platform::Now();
      result = n < 0 || now.hour * 60 + now.minute >= n;
      break;
    }
    case 'Z':
      if (a == 'Z') {
        uint16_t calls = u.CallCount(), z = u.ZCount();
        int16_t ratio = host.Config.Ratio(u.Level());
        // Without a call on record the ratio cannot be formed: not met.
        result = z > 0 && calls != 0 && (ratio < 0 || static_cast<int32_t>(z / calls) > ratio);
      }
      break;
    default:
      break;
  }
  return invert ? !result : result;
}

// Reduces one parenthesised group's content.
void ReduceGroup(std::string& g) {
  for (size_t p; (p = g.find('|')) != std::string::npos;) {
    if (p > 0 && p + 1 < g.size() && IsTruth(g[p - 1]) && IsTruth(g[p + 1])) {
      char joined = (g[p - 1] == kTrue || g[p + 1] == kTrue) ? kTrue : kFalse;
      g.replace(p - 1, 3, 1, joined);
    } else {
      g.erase(p, 1);
    }
  }
  static const char* const kRules[][2] = {{"%%", "%"}, {"^^", "^"}, {"%^", "%"}, {"^%", "%"}};
  for (const auto& rule : kRules)
    for (size_t p; (p = g.find(rule[0])) != std::string::npos;) g.replace(p, 2, rule[1]);
}

}  // namespace

bool AcsAllows(const HostValues& host, int16_t userNumber, std::string_view condition) {
  std::string w(condition.substr(0, 255));
  for (char& c : w)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

  // Condition pass: each condition becomes one truth character. A letter in
  // the last position is left as it stands.
  for (size_t i = 0; i < w.size(); ++i) {
    if (!IsLetter(w[i]) || i + 1 == w.size()) continue;
    Token t = NextAcsToken(w, i);
    bool value = EvaluateCondition(host, t.text, userNumber);
    w.replace(t.start, t.text.size(), 1, value ? kTrue : kFalse);
    i = t.start;
  }

  w = "(" + w + ")";
  std::erase(w, '&');
  for (size_t p; (p = w.find("^^")) != std::string::npos;) w.erase(p, 1);

  // Innermost group first. Every pass shortens w, so the loop ends whatever
  // the parentheses look like.
  while (w.find('(') != std::string::npos) {
    size_t groupStart = std::string::npos, groupEnd = w.size();
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '(') groupStart = i;
      if (w[i] == ')') {
        groupEnd = i;
        break;
      }
    }
    if (groupStart == std::string::npos) {
      w.erase(groupEnd, 1);  // a ")" with no "(" before it
      continue;
    }
    std::string g = w.substr(groupStart + 1, groupEnd - groupStart - 1);
    ReduceGroup(g);
    size_t through = groupEnd < w.size() ? groupEnd : w.size() - 1;
    w.replace(groupStart, through - groupStart + 1, g);
  }
  return w.find(kFalse) == std::string::npos;
}

}  // namespace korvel
