// The line editor's typing: lines typed one after the other, words wrapping
// at the right margin, Backspace backing up into the previous line, colour
// codes taking effect as they are typed, and "/" on an empty line opening the
// command prompt. Within the line being typed Left, Right, Home and End move
// the cursor over what shows (a colour code goes with the character after
// it), Delete takes the character under the cursor, and what is typed goes
// in there; the rest of the line is retyped in its colours. A line that
// reaches the margin wraps as at its end, and typing goes on there.
#pragma once
#include <cstdint>

#include "author/editor_commands.h"

namespace korvel {

// Runs the editor on the run's text from line `startLine` on (the lines
// before it are the text already there) until the text is saved or
// abandoned (or its save refused, see EditorSettings::Unchanged). `position`
// is the record a save writes (-1: a new item). Typing takes the general
// character set, whatever the question before it left.
TextEnd EditText(EditorRun& run, int startLine, int32_t position);

// Reads line n of the text anew (the caller empties it first), for the
// commands that replace or insert a line. A wrap ends the entry; the words
// it moves on go to the line being typed when typing resumes, when
// `mayCarry` says that line can take them; otherwise the line breaks whole.
void EditSingleLine(EditorState& text, int n, bool mayCarry);

}  // namespace korvel
