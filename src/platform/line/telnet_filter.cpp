#include "platform/line/telnet_filter.h"

namespace korvel::platform {

namespace {
constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;  // WILL, WONT, DO, DONT are 251-254
}  // namespace

void TelnetFilter::Input(std::string_view in, std::string& out, std::string* commands) {
  for (unsigned char b : in) {
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') break;  // the second half of a line end
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          out.push_back(static_cast<char>(b));
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          out.push_back(static_cast<char>(kIac));
          state_ = State::kData;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSubOption;
        } else {
          state_ = State::kData;  // NOP, GA, AYT and the like carry no data
        }
        break;
      case State::kOption:
        state_ = State::kData;  // the option number
        if (commands != nullptr) {
          commands->push_back(static_cast<char>(verb_));
          commands->push_back(static_cast<char>(b));
        }
        break;
      case State::kSubOption:
        subLength_ = 0;
        if (b == kIac) {
          subOption_ = 0;  // none: the pair that follows is read as in the rest
          state_ = State::kSubIac;
        } else {
          subOption_ = b;
          state_ = State::kSub;
        }
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else {
          SubByte(b);
        }
        break;
      case State::kSubIac:
        // Only IAC SE ends a subnegotiation; IAC IAC is a data byte inside
        // it, and IAC with anything else spoils what it says.
        if (b == kSe) {
          EndSubnegotiation();
          state_ = State::kData;
          break;
        }
        if (b == kIac)
          SubByte(b);
        else
          subOption_ = 0;
        state_ = State::kSub;
        break;
    }
  }
}

void TelnetFilter::SubByte(uint8_t b) {
  if (subLength_ < kNawsBytes) sub_[subLength_] = b;
  if (subLength_ <= kNawsBytes) ++subLength_;
}

void TelnetFilter::EndSubnegotiation() {
  if (subOption_ != kNaws || subLength_ != kNawsBytes) return;
  window_.Columns = static_cast<uint16_t>(sub_[0] << 8 | sub_[1]);
  window_.Rows = static_cast<uint16_t>(sub_[2] << 8 | sub_[3]);
  windowNew_ = true;
}

bool TelnetFilter::TakeWindowSize(WindowSize& size) {
  if (!windowNew_) return false;
  size = window_;
  windowNew_ = false;
  return true;
}

void TelnetFilter::Output(std::string_view data, std::string& out) {
  for (char c : data) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
}

}  // namespace korvel::platform
