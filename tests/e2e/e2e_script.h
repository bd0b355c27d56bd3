// The door's own steps of a scripted caller (the line editor's commands, a
// save, ADD at the console), made of the expect steps of tests/support.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_bytes.h"
#include "support/door_process.h"
#include "support/expect_steps.h"
#include "support/tmux_console.h"

namespace korvel::testing {

// Options of ADD that skip every question (the item "Typed news").
inline const std::vector<std::string> kQuiet = {"/T\"Typed", "news\"", "/S:s0", "/D:0", "/P:0", "/AY", "/EN"};

// In the line editor: "/" and a command key, once the prompt shows.
inline void EditorCommandOn(DoorProcess& door, char key) {
  door.Send("/");
  AnswerOn(door, "Command (?=Help): " + Sgr("1;37;40"), std::string(1, key));
}

// In the line editor of ADD: saves the item, posts no other and waits for
// the door to end (exit code 0).
inline void SaveAndEndOn(DoorProcess& door) {
  EditorCommandOn(door, 'S');
  AnswerOn(door, "Save news? [No]: ", "Y");
  AnswerOn(door, "Post another news item? [No]: ", "\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

// ADD for the SysOp at the console, every question skipped, up to its line
// editor.
inline void OpenEditorAtTheConsole(TmuxConsole& console) {
  ASSERT_TRUE(console.Start());
  ASSERT_TRUE(console.WaitForScreen("Press any key")) << console.Capture();
  console.Type(" ");
  ASSERT_TRUE(console.WaitForScreen("You have 200 lines.")) << console.Capture();
}
inline std::vector<std::string> QuietAddAtTheConsole() {
  std::vector<std::string> args{"ADD", std::to_string(kSysopUser), "1", "0"};
  args.insert(args.end(), kQuiet.begin(), kQuiet.end());
  return args;
}

// At the console, in the line editor of ADD: saves the item, posts no
// other and waits for the door to end (exit code 0).
inline void SaveAndEndAtTheConsole(TmuxConsole& console) {
  console.Type("/");
  ASSERT_TRUE(console.WaitForScreen("Command (?=Help):")) << console.Capture();
  console.Type("S");
  ASSERT_TRUE(console.WaitForScreen("Save news? [No]:")) << console.Capture();
  console.Type("Y");
  ASSERT_TRUE(console.WaitForScreen("Post another news item? [No]:")) << console.Capture();
  console.Key("Enter");
  EXPECT_EQ(console.WaitExit(), 0) << console.Capture();
}

}  // namespace korvel::testing
