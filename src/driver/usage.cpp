// --help and --version: plain text on standard output, usable before any
// BBS is set up (no host file is read, no news file made).
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "driver/functions.h"
#include "driver/program_state.h"

namespace korvel {

namespace {

// Hands the text to standard output in as many write calls as it takes. Returns 0 once all of it
// is out and 1 on failure; ShowUsage and ShowVersion pass that on, and Startup returns it in turn.
// Empty text gives 0 without a write.
int Print(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    // A signal came before any byte was taken, so the same text is tried again. errno means
    // something only after a negative result, hence the order of the two tests.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too: the text would not shrink and the loop could spin for ever.
    if (n <= 0) return 1;
    // A pipe or terminal may take only part: of 100 bytes with 60 taken, the next pass writes the
    // last 40.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

// Startup calls this before it builds a ProgramState or prepares the session, so nothing here may
// rely on either.
int ShowUsage() {
  // The pieces join into one literal, so each line needs its own \n. The function words are
  // repeated by hand from the table in FunctionNumberOf; a change there has to be made here as
  // well.
  return Print(
      "Usage: korvel FUNCTION [PARAMETERS] [OPTIONS]\n"
      "\n"
      "  korvel READ user port bps [/L:xx /N /Q /V /U]       news new to the caller\n"
      "  korvel LIBRARY user port bps [/I\"s\" /L:xx]          all items he may read\n"
      "  korvel ADD user port bps [/A /D:## /E /L:xx /P:## /R /S:acs /T\"s\"]\n"
      "  korvel EDIT user port bps [/L:xx /U]\n"
      "  korvel SETUP [user port bps]\n"
      "  korvel POST filename [/A /B /D:## /E /F\"s\" /L:xx /P:## /S:acs /T\"s\"]\n"
      "  korvel PACK [/L:xx]\n"
      "  korvel EXPORT user filename [/H /L:xx /N /R /V /W /X]\n"
      "  korvel CHECK [/L:xx]                                 checks the installation\n"
      "  korvel FUNCTION HELP                                 the options of a function\n"
      "\n"
      "Text from Linux (POST's file and strings, the editor's import and MSGTMP,\n"
      "KORVEL_BBS_NAME) is stored as CP437: valid UTF-8 is converted, any other\n"
      "text kept as it is; POST /B keeps the bytes as they are.\n"
      "\n"
      "user is the caller's record number in USERS.DAT, port n his line\n"
      "KORVEL_COM<n>, and bps 0 a local session at the console. Every\n"
      "function takes /#:n for node n, or /#:auto for the lowest node number\n"
      "no other door on the news directory holds (a listener such as socat,\n"
      "inetd or systemd). Quote an option with blanks for the shell as a\n"
      "whole: '/T\"Tide tables\"'.\n"
      "\n"
      "Under a host that writes drop files, the path of its DOOR32.SYS or\n"
      "DOOR.SYS stands for \"user port bps\" (READ, LIBRARY, ADD, EDIT) and\n"
      "for the user of EXPORT:\n"
      "  korvel READ /srv/bbs/node1/door32.sys [/N /Q /V /U]\n"
      "The drop file's line takes the option words of KORVEL_LINE_OPTIONS.\n"
      "\n"
      "Settings (environment):\n"
      "  KORVEL_DIR        the news directory (else the program's directory)\n"
      "  KORVEL_COM<n>     the caller's line: /dev/ttyS0 or fd:N, then ,telnet\n"
      "                    and ,cp437 ,utf8 or ,auto\n"
      "  KORVEL_LINE_OPTIONS  those words (utf8, auto, telnet) for the line a\n"
      "                    drop file names; KORVEL_COM<n> of its port wins\n"
      "  KORVEL_CONSOLE    a terminal to show a caller's session on\n"
      "  KORVEL_DRIVE_<X>  the Linux directory of DOS drive X:\n"
      "  RENEGADE, BBS     the host's main directory\n"
      "  KORVEL_BBS_NAME   the title of the web page (EXPORT /W) and the feed (/R)\n"
      "  KORVEL_WEB_URL    the BBS's web address, the link of the feed of EXPORT /R\n"
      "  KORVEL_HOST       dropfile: no Renegade files (POST, PACK, SETUP, EXPORT)\n"
      "  KORVEL_SYSOP_LEVEL  a drop-file caller's level that is the SysOp's (255)\n"
      "\n"
      "Run korvel CHECK as the user the door runs as, with its settings: one\n"
      "line per check, ok or FAIL with the remedy; exit code 0 when all are ok.\n"
      "\n"
      "See korvel(1) for the exit codes and files.\n");
}

int ShowVersion() {
  // The leading std::string makes the first + a concatenation, as two literals cannot be added.
  // The joined temporary lives until Print returns, so the view into it stays valid.
  return Print(std::string("korvel ") + kVersion + "\n" + "KORVEL v" + kVersion + ", " + kReleaseDate +
               ": Renegade News Manager and Display Door\n");
}

}  // namespace korvel
