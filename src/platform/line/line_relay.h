// The door between the caller's line and a program it runs, when the
// program cannot have the line itself: a telnet line (the program's bytes
// must have IAC doubled, the caller's must lose the negotiation), or a
// full-screen editor that needs a terminal (a pty) of its own.
//
// Both descriptors are non-blocking. The relay waits in poll() with the
// caller's keys and the program's output; what one side cannot take yet
// stays queued and that side's source is not read meanwhile, so a slow line
// holds the program back instead of filling memory.
#pragma once
#include <poll.h>

#include <string>

#include "platform/line/telnet_filter.h"

namespace korvel::platform {

class LineRelay {
 public:
  LineRelay(int lineFd, int childFd, bool telnet);

  // The two descriptors and what is waited for on each now.
  void Want(pollfd& line, pollfd& child) const;
  // Moves what the poll found ready (and whatever else moves at once).
  void Move(const pollfd& line, const pollfd& child);
  // After the program ended: what it still wrote goes to the caller; a
  // line that takes nothing for `stallMs` is given up.
  void Finish(int stallMs);

  bool LineGone() const { return lineGone_; }

 private:
  // Reads a piece from the line (for the child) or the child (for the
  // line) into its queue; the bytes read.
  size_t ReadFrom(int fd, bool fromLine);
  void WriteLine();
  void WriteChild();

  int lineFd_, childFd_;
  bool telnet_;
  bool lineGone_ = false, childClosed_ = false;
  TelnetFilter filter_;
  std::string toChild_, toLine_;
  size_t toChildAt_ = 0, toLineAt_ = 0;
};

}  // namespace korvel::platform
