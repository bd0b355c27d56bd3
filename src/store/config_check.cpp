/*
 * Finds the first fault in the raw bytes of a configuration record and returns it as text, empty
 * when there is none. The size is judged first, then the length byte of each text, then the choice
 * bytes, with two tables supplying offsets and wording.
 */
#include "store/config_check.h"

#include <cstdint>
#include <string>

#include "store/news_record.h"

namespace korvel {

namespace {

// `at` is the offset of the text's length byte; the texts start 66 bytes apart, the last at 528,
// so the choice bytes follow at 594.
struct TextField {
  size_t at;
  const char* name;
};
// In the record's order, so that the first fault is the first in the file.
constexpr TextField kTexts[] = {
    {0, "Protocol Path (A)"},         {66, "Zmodem Command (B)"},       {132, "Ymodem Command (C)"},
    {198, "Xmodem Command (D)"},      {264, "Other Protocol (E) command"}, {330, "Other Protocol (E) name"},
    {396, "Other Protocol (F) command"}, {462, "Other Protocol (F) name"}, {528, "FSE Command (G)"},
};

struct ChoiceField {
  size_t at;
  const char* name;
  const char* choices;  // what the values mean; a yes/no field has two
  uint8_t highest;
};
constexpr ChoiceField kChoices[] = {
    {594, "FSE Dropfile (G)", "0 (None), 1 (DOOR.SYS) or 2 (DORINFO1.DEF)", 2},
    {595, "Clear Screen (H)", "0 (No) or 1 (Yes)", 1},
    {596, "Use CR Prompt (I)", "0 (No) or 1 (Yes)", 1},
    {597, "Default Realname (J)", "0 (No) or 1 (Yes)", 1},
    {598, "Memory Swapping (K)", "0 (None), 1 (Disk) or 2 (EMS)", 2},
    {599, "New User fRead (L)", "0 (No) or 1 (Yes)", 1},
    {600, "Update DL Count (M)", "0 (No) or 1 (Yes)", 1},
};

}  // namespace

std::string ConfigStructureFault(std::string_view bytes, int64_t fileSize) {
  // The table offsets index `bytes` unchecked, so a short record must be turned away here.
  if (fileSize != static_cast<int64_t>(NewsConfig::kSize) || bytes.size() != NewsConfig::kSize)
    return "it holds " + std::to_string(fileSize) + " bytes; a configuration is " + std::to_string(NewsConfig::kSize);
  for (const TextField& field : kTexts) {
    // Where char is signed, a length byte of 200 would otherwise read as -56 and pass the test.
    const auto length = static_cast<uint8_t>(bytes[field.at]);
    if (length > NewsConfig::kTextMax)
      return std::string(field.name) + " is " + std::to_string(length) + " characters long; its field holds " +
             std::to_string(NewsConfig::kTextMax);
  }
  return {};
}

std::string ConfigFault(std::string_view bytes, int64_t fileSize) {
  if (std::string fault = ConfigStructureFault(bytes, fileSize); !fault.empty()) return fault;
  for (const ChoiceField& field : kChoices) {
    const auto value = static_cast<uint8_t>(bytes[field.at]);
    // Being unsigned, the value needs only an upper bound: 2 at offset 595 gives "Clear Screen (H)
    // holds 2, not 0 (No) or 1 (Yes)".
    if (value > field.highest)
      return std::string(field.name) + " holds " + std::to_string(value) + ", not " + field.choices;
  }
  return {};
}

}  // namespace korvel
