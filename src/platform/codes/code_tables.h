// The three readings of terminal codes the door makes, one table each.
//
// kAnsiLine and kAvatarLine are the codes of a line that already carries
// them (display files, the web page of EXPORT /W), as the console's
// interpreter (platform/screen/console_codes) acts on them: read one line
// at a time, every byte of the line either text or part of a code. They
// are the original program's readings, not a terminal's: an ANSI code ends
// only at one of the letters the interpreter knows, and a code cut off by
// the end of the line is dropped.
//
// kCallerTerminal is what the caller's terminal takes for codes, ANSI and
// AVATAR alike, read as a stream of pieces: the line's UTF-8 translation
// (platform/line/charset) passes every code byte on as it is and
// translates only text.
#pragma once
#include "platform/codes/code_table.h"

namespace korvel::platform::codes {

inline constexpr uint16_t kEscByte = 27;
inline constexpr uint16_t kAvatarLead = 22;    // ^V and a command
inline constexpr uint16_t kAvatarRepeat = 25;  // ^Y, a character and a count
inline constexpr uint16_t kFormFeed = 12;

namespace rows {

using enum State;
using enum Action;

inline constexpr Row kAnsiLine[] = {
    // state    from       to         action        next
    {kGround,   0x00,      0xFF,      kPrint,       kGround},
    {kGround,   kEscByte,  kEscByte,  kLead,        kEscape},
    {kAnywhere, kEnd,      kEnd,      kDrop,        kGround},  // a code cut off by the end of the line does nothing
    // An ESC of no code is text; the byte after it is read afresh (ESC
    // ESC "[" is text and a code). So is an ESC at the end of the line.
    {kEscape,   0x00,      0xFF,      kLeadIsText,  kGround},
    {kEscape,   kEnd,      kEnd,      kLeadIsText,  kGround},
    {kEscape,   '[',       '[',       kCollect,     kCsi},
    // Everything up to a final letter is a parameter: ESC, control bytes
    // and letters the interpreter does not know as well.
    {kCsi,      0x00,      0xFF,      kCollect,     kCsi},
    {kCsi,      'A',       'D',       kDispatch,    kGround},  // cursor up, down, right, left
    {kCsi,      'H',       'H',       kDispatch,    kGround},  // cursor position
    {kCsi,      'f',       'f',       kDispatch,    kGround},  // cursor position
    {kCsi,      'J',       'K',       kDispatch,    kGround},  // clear the screen, the line's rest
    {kCsi,      'm',       'm',       kDispatch,    kGround},  // colour
    {kCsi,      's',       's',       kDispatch,    kGround},  // save the cursor
    {kCsi,      'u',       'u',       kDispatch,    kGround},  // restore the cursor
};

inline constexpr Row kAvatarLine[] = {
    // state         from           to             action        next
    {kGround,        0x00,          0xFF,          kPrint,       kGround},
    {kGround,        kFormFeed,     kFormFeed,     kSingle,      kGround},  // clear the screen in cyan
    {kGround,        kAvatarLead,   kAvatarLead,   kLead,        kAvatarCommand},
    {kGround,        kAvatarRepeat, kAvatarRepeat, kLead,        kRepeatChar},
    // A code cut off by the end of the line does nothing, a repeat too.
    {kAnywhere,      kEnd,          kEnd,          kDrop,        kGround},
    // No command: ^V and the byte after it are text (^V ^V 1 too).
    {kAvatarCommand, 0x00,          0xFF,          kBothAreText, kGround},
    {kAvatarCommand, kEnd,          kEnd,          kLeadIsText,  kGround},  // a ^V at the end of the line is text
    {kAvatarCommand, 1,             1,             kCollect,     kAvatarAttr},
    {kAvatarCommand, 2,             7,             kDispatch,    kGround},  // blink, cursor steps, clear the line's rest
    {kAvatarCommand, 8,             8,             kCollect,     kAvatarRow},
    {kAvatarAttr,    0x00,          0xFF,          kDispatch,    kGround},
    {kAvatarRow,     0x00,          0xFF,          kCollect,     kAvatarColumn},
    {kAvatarColumn,  0x00,          0xFF,          kDispatch,    kGround},
    {kRepeatChar,    0x00,          0xFF,          kCollect,     kRepeatCount},
    {kRepeatCount,   0x00,          0xFF,          kDispatch,    kGround},
};

inline constexpr Row kCallerTerminal[] = {
    // state         from           to             action        next
    {kGround,        0x00,          0xFF,          kPrint,       kGround},  // bytes above 127 too
    {kGround,        kEscByte,      kEscByte,      kLead,        kEscape},
    {kGround,        kAvatarLead,   kAvatarLead,   kLead,        kAvatarCommand},
    {kGround,        kAvatarRepeat, kAvatarRepeat, kLead,        kRepeatChar},
    {kAnywhere,      kEnd,          kEnd,          kDrop,        kGround},  // a stream has no line ends
    {kEscape,        0x00,          0xFF,          kDispatch,    kGround},  // ESC and one byte
    {kEscape,        '[',           '[',           kCollect,     kCsi},
    // Parameters, intermediates and whatever else comes before the final
    // byte are part of the code.
    {kCsi,           0x00,          0xFF,          kCollect,     kCsi},
    {kCsi,           0x40,          0x7E,          kDispatch,    kGround},
    {kAvatarCommand, 0x00,          0xFF,          kDispatch,    kGround},  // ^V and a command byte of no argument
    {kAvatarCommand, 1,             1,             kCollect,     kAvatarAttr},
    {kAvatarCommand, 8,             8,             kCollect,     kAvatarRow},
    {kAvatarAttr,    0x00,          0xFF,          kDispatch,    kGround},
    {kAvatarRow,     0x00,          0xFF,          kCollect,     kAvatarColumn},
    {kAvatarColumn,  0x00,          0xFF,          kDispatch,    kGround},
    {kRepeatChar,    0x00,          0xFF,          kCollect,     kRepeatCount},
    {kRepeatCount,   0x00,          0xFF,          kDispatch,    kGround},
};

}  // namespace rows

inline constexpr Table kAnsiLine{rows::kAnsiLine};
inline constexpr Table kAvatarLine{rows::kAvatarLine};
inline constexpr Table kCallerTerminal{rows::kCallerTerminal};

}  // namespace korvel::platform::codes
