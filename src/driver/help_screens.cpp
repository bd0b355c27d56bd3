// The command-line reference screens, shown on the console before the run
// ends with exit code 0.
#include <initializer_list>

#include "driver/activity_log.h"
#include "driver/functions.h"
#include "driver/program_state.h"
#include "platform/os/exit_chain.h"
#include "util/text.h"

namespace korvel {

namespace {

// One line of a screen, its colour codes included, and the number of line ends sent after it: 1
// goes on directly below, 2 leaves a blank line.
struct HelpLine {
  const char* text;
  int newlines;
};

// syntaxTail starts with a blank because it is joined directly to the program name. `lines` does
// not own its entries: for a screen written as a call's argument they last only until that call's
// full expression ends, so a HelpScreen must not be copied and kept for later.
struct HelpScreen {
  const char* syntaxTail;
  int syntaxNewlines;
  std::initializer_list<HelpLine> lines;
};

// Closes the screens that end on this sentence alone; screens 1 and 6 carry the same words inside
// a longer last line, so a change of wording has to be made there too.
const char* const kSeeDocs = "|03For further information please see documentation.";

// With the name KORVEL, screen 2 opens as "* Syntax: KORVEL EDIT user port bps [options]". A pipe
// and its two digits set the colour and take no column, so leave them out when lining up a table.
void ShowScreen(const std::string& programName, const HelpScreen& screen) {
  LocalPipeLine("|03* Syntax: |14" + programName + screen.syntaxTail, screen.syntaxNewlines);
  for (const HelpLine& line : screen.lines) LocalPipeLine(line.text, line.newlines);
}

}  // namespace

// Declared as not returning, so each case has to break out to the Halt below the switch; a path
// that returned instead would be undefined behaviour.
void ShowHelp(const ProgramState& p, int screen) {
  const std::string& name = p.ProgramName;
  switch (screen) {
    case 0:
      ShowScreen(name, {" [function] [options]", 2,
                  {{"|11ADD      |03Create news item                |11PACK     |03Pack data file", 1},
                   {"|11EDIT     |03Edit Previously posted items    |11POST     |03Post news item from textfile", 1},
                   {"|11EXPORT   |03Export news to display file     |11READ     |03Display new item(s) to users", 1},
                   {"|11LIBRARY  |03Read from \"list\" (library)      |11SETUP    |03Setup commands/defaults", 2}}});
      // Sent apart from the table because the program name is known only at run time, while a
      // HelpLine merely points at its text.
      LocalPipeLine("|03For help on function options, run |14" + name + " [function] HELP", 1);
      break;
    case 1:
      ShowScreen(name, {" ADD user port bps [options]", 2,
                  {{"|11/Ayn   |03Toggle ABORT [Y=on,N=off]        |11/P:##  |03Set reading pause to ##", 1},
                   {"|11/D:##  |03Set deletion days to ##          |11/R     |03Post with real name (not handle)", 1},
                   {"|11/Eyn   |03Toggle ALWAYS READ [Y=on,N=off]  |11/S:acs |03Set read access to ACS ", 1},
                   {"|11/L:xx  |03Load alternate data file \"xx\"    |11/T\"s\"  |03Set title field to \"s\"", 2},
                   {"|03Setting any value will |09override|03 that question instead of asking the user for", 1},
                   {"input/selection.  For further information please see documentation.", 1}}});
      break;
    case 2:
      ShowScreen(name, {" EDIT user port bps [options]", 1,
                  {{"|11/L:xx  |03Load alternative data file \"xx\"", 2}, {kSeeDocs, 1}}});
      break;
    case 3:
      ShowScreen(name, {" READ user port bps [options]", 2,
                  {{"|11/L:xx  |03Load alternative data file \"xx\"   |11/N     |03News Statistics", 1},
                   {"|11/Q     |03QuickMODE (verify reading)        |11/V     |03Avoid Date Check (display all)", 2},
                   {kSeeDocs, 1}}});
      break;
    case 4:
      ShowScreen(name, {" LIBRARY user port bps [options]", 2,
                  {{"|11/I\"s\"  |03Info Prompt \"s\"                   |11/L:xx  |03Load alternative data file \"xx\"", 2},
                   {kSeeDocs, 1}}});
      break;
    case 5:
      ShowScreen(name, {" SETUP user port bps", 2,
                  {{"|03Without user parameters, SETUP will run in local mode.", 1}, {kSeeDocs, 1}}});
      break;
    case 6:
      // The third column, in colour 09, gives defaults that SetPostFields sets, such as read
      // access s0 and 0 deletion days; a change there needs one here.
      ShowScreen(name, {" POST filename [options]", 2,
                  {{"|11/A     |03Toggle ABORTABLE on      |09Off     |11/L:xx  |03Load alternate data file", 1},
                   {"|11/D:##  |03Set deletion days to ##  |090       |11/P:##  |03Set reading pause to ##  |090", 1},
                   {"|11/E     |03Toggle ALWAYS READ on    |09Off     |11/S:acs |03Set read access to ACS   |09s0", 1},
                   {"|11/F\"s\"  |03Set from field to \"s\"    |09SysOp   |11/T\"s\"  |03Set title field to \"s\"   |09News", 2},
                   {"|03Default indicated in |09BLUE|03.  For further information please see documentation.", 1}}});
      break;
    case 7:
      ShowScreen(name, {" PACK [options]", 2, {{"|11/L:xx  |03Load alternative data file \"xx\"", 2}, {kSeeDocs, 1}}});
      break;
    case 8:
      // The 2 after the /N line sets the special user numbers apart from the options, and the
      // leading blanks bring -2 and -3 under -1.
      ShowScreen(name, {" EXPORT user filename [options]", 2,
                  {{"|11/H     |03Use customer headers {+}          |11/V     |03Avoid Date Check (display all)", 1},
                   {"|11/L:xx  |03Load alternative data file \"xx\"   |11/X     |03Add .ANS/AVT/ASC extension", 1},
                   {"|11/N     |03News Statistics", 2},
                   {"Special \"user\" cases;  |11-1   TTY, Non-Specific User", 1},
                   {"                       |11-2   Ansi, Non-Specific User", 1},
                   {"                       |11-3   Avatar, Non-Specific User", 2},
                   {kSeeDocs, 1}}});
      break;
    default:
      // An unknown number still ends the run with exit code 0, like a screen that was found.
      LocalPipeLine("Unknown help function \"" + LongToText(screen) + "\", please inform author.", 1);
      break;
  }
  platform::Halt(0);
}

}  // namespace korvel
