// The lines of DOOR.SYS, numbered from 1 as the file's descriptions count
// them: the door writes the first 31 for a program it runs, and reads the
// 52 that today's hosts write for it. One table for both directions.
#pragma once
#include <cstddef>

namespace korvel::door_sys {

inline constexpr size_t kPort = 1;          // "COMn:", "COM0:" local
inline constexpr size_t kSpeed = 2;
inline constexpr size_t kDataBits = 3;
inline constexpr size_t kNode = 4;
inline constexpr size_t kLockedSpeed = 5;
inline constexpr size_t kScreen = 6, kPrinter = 7, kPageBell = 8, kCallerAlarm = 9;  // Y/N
inline constexpr size_t kUserName = 10;
inline constexpr size_t kCity = 11;
inline constexpr size_t kHomePhone = 12, kDataPhone = 13;
inline constexpr size_t kPassword = 14;
inline constexpr size_t kSecurityLevel = 15;
inline constexpr size_t kTimesOn = 16;
inline constexpr size_t kLastCallDate = 17;
inline constexpr size_t kSecondsLeft = 18, kMinutesLeft = 19;
inline constexpr size_t kGraphics = 20;     // "GR" ANSI, "NG" none
inline constexpr size_t kPageLength = 21;
inline constexpr size_t kExpert = 22;
inline constexpr size_t kConferences = 23, kConference = 24;
inline constexpr size_t kExpiryDate = 25;
inline constexpr size_t kUserNumber = 26;
inline constexpr size_t kProtocol = 27;
inline constexpr size_t kUploads = 28, kDownloads = 29;
inline constexpr size_t kKbToday = 30, kKbLimit = 31;
inline constexpr size_t kDoorLines = 31;    // what the door writes

// The lines past the door's own that it reads.
inline constexpr size_t kSysopName = 35;
inline constexpr size_t kHandle = 36;
inline constexpr size_t kLastCallTime = 45;
inline constexpr size_t kHostLines = 52;    // what today's hosts write

}  // namespace korvel::door_sys
