// The one writer of item texts, POST, and the installation item.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "store/news_record.h"

namespace korvel {

// Appends the named file's bytes to the data file and writes the current
// record at position (-1 = append). Holds an exclusive lock on the news files
// around text and record so concurrent writers and PACK wait.
void StoreItemText(std::string_view fileName, int32_t position);
void WriteInstallationItem();
void PostNewsFile();  // POST
void PackNews();      // PACK

// Finishes or undoes a PACK that was interrupted (marker file NAME.PCK:
// finish the renames; no marker but leftover NAME.PID/.PDA: delete them).
// Run at start-up before the news files are touched; takes the news lock.
void RecoverInterruptedPack();

// POST's record settings from OptionText and the defaults (bytes 0-168 are
// cleared first; date and time are the program clock's).
void SetPostFields(NewsIndexRecord& record);

// PACK's drop rule: marked deleted, or the deletion period has run out by
// the given Julian day.
bool PackDrops(const NewsIndexRecord& record, int32_t todayJulian);

// PACK's progress figure: done * 100 / total, a half rounded up.
int PackPercent(int64_t done, int64_t total);

// The text of the installation item, lines ended by CR LF.
std::string InstallationText();

}  // namespace korvel
