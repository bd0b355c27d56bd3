/*
 * Picks the encoder for the emulation once per text, so that the template's loop makes no such
 * choice at each colour code.
 */
#include "comm/pipe_text.h"

namespace korvel::comm_detail {

char* ConsoleSink::CopyWithoutBells(std::string_view run, char* to) {
  // The result may be shorter than the run, so writing goes on from the returned end.
  for (char c : run)
    if (c != '\a') *to++ = c;
  return to;
}

bool TranslatePipeText(std::string_view text, uint8_t emulation, SessionColour& colour, CallerSink* caller,
                       ConsoleSink* console) {
  switch (emulation) {
    case 1: return TranslatePipeText<AnsiColourCode>(text, colour, caller, console);
    case 2: return TranslatePipeText<AvatarColourCode>(text, colour, caller, console);
    default: return TranslatePipeText<NoColourCode>(text, colour, caller, console);
  }
}

}  // namespace korvel::comm_detail
