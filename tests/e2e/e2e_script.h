// The steps of a scripted caller: wait for what the door shows, then type.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/door_process.h"
#include "support/tmux_console.h"

namespace korvel::testing {

// Waits for the text after the mark; on failure the test stops and shows
// what came after the mark.
inline void ExpectOn(DoorProcess& door, const std::string& text) {
  ASSERT_TRUE(door.WaitFor(text)) << "expected " << Visible(text) << "\nafter mark:\n"
                                  << Visible(door.Since(door.Mark()));
}

// Waits for the text, then types the keys.
inline void AnswerOn(DoorProcess& door, const std::string& text, const std::string& keys) {
  ExpectOn(door, text);
  door.Send(keys);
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
