/*
 * Keeps a state for each accepted option and side, and turns a received verb into at most one
 * three-byte reply. Offer marks its four requests as pending, so when the client agrees, Answer
 * settles the state silently; an agreement nobody asked for gets the matching verb back. Both only
 * append to the caller's string.
 */
#include "platform/line/telnet_options.h"

namespace korvel::platform {

// Forgets the refusals already sent as well, so each can go out once more.
void TelnetOptions::Reset() { *this = TelnetOptions{}; }

void TelnetOptions::Put(uint8_t verb, uint8_t option, std::string& out) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

void TelnetOptions::Offer(std::string& out) {
  Put(kWill, kEcho, out);
  Put(kWill, kSga, out);
  Put(kDo, kSga, out);
  Put(kDo, kNaws, out);
  echo_ = sga_ = clientSga_ = clientNaws_ = State::kWantYes;
}

void TelnetOptions::Answer(uint8_t verb, uint8_t option, std::string& out) {
  switch (verb) {
    case kDo:
    case kDont: {
      if (!Ours(option)) {
        // Nothing else is done by the door: a DONT needs no answer.
        if (verb == kDo && !refusedDo_[option]) {
          refusedDo_[option] = true;
          Put(kWont, option, out);
        }
        return;
      }
      // SGA is held separately for each direction; this one is the door's own.
      State& mine = option == kEcho ? echo_ : sga_;
      if (verb == kDo) {
        if (mine == State::kNo) Put(kWill, option, out);
        mine = State::kYes;
      } else {
        // A DONT during kWantYes turns the offer down and needs no reply; only an option that was
        // on is confirmed as off.
        if (mine == State::kYes) Put(kWont, option, out);
        mine = State::kNo;
      }
      return;
    }
    case kWill:
    case kWont: {
      if (!Clients(option)) {
        if (verb == kWill && !refusedWill_[option]) {
          refusedWill_[option] = true;
          Put(kDont, option, out);
        }
        return;
      }
      State& his = option == kSga ? clientSga_ : clientNaws_;
      if (verb == kWill) {
        if (his == State::kNo) Put(kDo, option, out);
        his = State::kYes;
      } else {
        if (his == State::kYes) Put(kDont, option, out);
        his = State::kNo;
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace korvel::platform
