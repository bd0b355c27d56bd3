// Colours in the three emulations, pipe codes, screen control, display files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvel {

void SendPipeLine(std::string_view text, int newlines);
// The same line after `blanks` blanks, as if they stood in its text.
void SendIndentedPipeLine(int blanks, std::string_view text, int newlines);
void SetAttr(uint8_t attr);
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
uint8_t CurrentAttr();  // the attribute in force (ConsoleAttr)
void ClearScreen();
void MoveCursor(uint8_t count, char direction);
void ShowAnsiLine(std::string_view text, int newlines);
void ShowAvatarLine(std::string_view text, int newlines);
// What each line of a display file becomes before it is shown (the item
// header's @-codes); without one the lines are shown as they stand.
using DisplayLineFilter = std::function<std::string(const std::string&)>;
void ShowFileAs(std::string_view path, int kind, const DisplayLineFilter& filter = {});  // 0 ASCII, 1 ANSI, 2 AVATAR
void ShowDisplayFile(std::string_view name, const DisplayLineFilter& filter = {});

}  // namespace korvel
