// The one reader of terminal codes: bytes in, text runs and codes out, as a
// table (platform/codes/code_tables.h) says. It keeps its state from one
// piece of bytes to the next, so a code may be split anywhere.
//
// What it hands a sink (a class with these four members, called directly):
//   Text(run)            bytes that are text, as long a run as the piece
//                        holds (a lead that proved to be text joins it);
//   Code(code)           a code, all its bytes within this piece;
//   CodePart(part, end)  the bytes of a code that spans pieces, as each
//                        piece brings them (`end` with its last ones);
//   Dropped()            the code whose parts came was cut off by the end
//                        of the line (the table's row for kEnd).
// What is handed on is a view of the piece's bytes (or of a lead kept from
// the piece before), to be used during the call. A lead that the next byte
// may still show to be text is not handed on at the end of a piece: the
// reader keeps it until that byte comes.
#pragma once
#include <cstddef>
#include <string_view>

#include "platform/codes/code_table.h"

namespace korvel::platform::codes {

class Reader {
 public:
  explicit Reader(const Table& table) : table_(&table) {}

  // A piece of a stream.
  template <class Sink>
  void Read(std::string_view bytes, Sink& sink) {
    Feed<false>(bytes, sink);
  }
  // A whole line: a piece and then the end of the line, where a lead kept
  // back joins the text before it.
  template <class Sink>
  void ReadLine(std::string_view line, Sink& sink) {
    Feed<true>(line, sink);
  }
  // The end of a line after pieces read with Read.
  template <class Sink>
  void End(Sink& sink);

  void Reset() {
    state_ = State::kGround;
    leadKept_ = false;
  }
  // What comes next is text unless it begins a code: no code is open.
  bool InText() const { return state_ == State::kGround && !leadKept_; }

 private:
  template <bool kLine, class Sink>
  void Feed(std::string_view bytes, Sink& sink);

  const Table* table_;
  State state_ = State::kGround;
  char lead_ = 0;          // the lead of the code being read
  bool leadKept_ = false;  // it came in an earlier piece and is not handed on yet
};

template <class Sink>
void Reader::End(Sink& sink) {
  if (state_ == State::kGround) return;
  if (table_->ActionOf(state_, kEnd) == Action::kLeadIsText && leadKept_) {
    sink.Text(std::string_view(&lead_, 1));
  } else {
    if (leadKept_) sink.CodePart(std::string_view(&lead_, 1), false);
    sink.Dropped();
  }
  Reset();
}

template <bool kLine, class Sink>
void Reader::Feed(std::string_view bytes, Sink& sink) {
  const Table& table = *table_;
  const char* const p = bytes.data();
  const size_t n = bytes.size();
  // Kept in locals while the sink is called, which could (for all the
  // compiler knows) change the reader.
  State state = state_;
  char lead = lead_;
  bool leadKept = leadKept_;
  size_t i = 0;
  size_t text = 0;        // where the text not yet handed on begins
  size_t code = 0;        // where the code being read begins in this piece
  bool codeHere = false;  // its lead is in this piece
  for (;;) {
    // Runs of text, and of a code's bytes that keep its state, are passed
    // over in one go; every other byte is one step of the table.
    i = state == State::kGround ? table.NextLead(p, i, n) : table.NextChange(state, p, i, n);
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(p[i]);
    const Action action = table.ActionOf(state, byte);
    state = table.NextOf(state, byte);
    if (action == Action::kLead) {
      code = i++;
      codeHere = true;
      lead = static_cast<char>(byte);
    } else if (action == Action::kCollect || action == Action::kDispatch) {
      if (leadKept) {
        // A kept lead that this byte shows to begin a code after all.
        sink.CodePart(std::string_view(&lead, 1), false);
        leadKept = false;
      }
      ++i;
      if (action == Action::kCollect) continue;
      if (codeHere) {
        if (code > text) sink.Text(bytes.substr(text, code - text));
        sink.Code(bytes.substr(code, i - code));
      } else {
        sink.CodePart(bytes.substr(0, i), true);
      }
      text = i;
    } else if (action == Action::kSingle) {
      if (i > text) sink.Text(bytes.substr(text, i - text));
      sink.Code(bytes.substr(i, 1));
      text = ++i;
    } else if (action == Action::kLeadIsText || action == Action::kBothAreText) {
      // A lead in this piece lies within the text run going on; one kept
      // from before is a run of its own.
      if (leadKept) {
        sink.Text(std::string_view(&lead, 1));
        leadKept = false;
        text = i;
      }
      if (action == Action::kBothAreText) ++i;
    } else {
      ++i;  // kPrint comes to no byte outside the ground state, kDrop to none at all
    }
  }
  if (state == State::kGround) {
    if (n > text) sink.Text(bytes.substr(text));
  } else if (table.Undecided(state)) {
    if (codeHere) {
      // The lead is the piece's last byte.
      if (kLine && table.ActionOf(state, kEnd) == Action::kLeadIsText) {
        sink.Text(bytes.substr(text));
        state = State::kGround;
      } else {
        if (code > text) sink.Text(bytes.substr(text, code - text));
        leadKept = true;
      }
    }
  } else {
    const size_t from = codeHere ? code : 0;
    if (from > text) sink.Text(bytes.substr(text, from - text));
    if (n > from) sink.CodePart(bytes.substr(from), false);
  }
  state_ = state;
  lead_ = lead;
  leadKept_ = leadKept;
  if (kLine) End(sink);
}

}  // namespace korvel::platform::codes
