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
// A lead that the next byte may still show to be text is not handed on at
// the end of a piece: the reader keeps it until that byte comes.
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
  size_t i = 0;
  size_t text = 0;        // where the text not yet handed on begins
  size_t code = 0;        // where the code being read begins in this piece
  bool codeHere = false;  // its lead is in this piece
  // A kept lead that the next byte shows to be the start of a code after all.
  const auto commitKeptLead = [&] {
    if (leadKept_) {
      sink.CodePart(std::string_view(&lead_, 1), false);
      leadKept_ = false;
    }
  };
  for (;;) {
    if (state_ == State::kGround) {
      i = table.NextLead(p, i, n);
    }
    if (i == n) break;
    const auto byte = static_cast<unsigned char>(p[i]);
    const Action action = table.ActionOf(state_, byte);
    const State next = table.NextOf(state_, byte);
    switch (action) {
      case Action::kPrint:
        ++i;
        break;
      case Action::kLead:
        code = i++;
        codeHere = true;
        lead_ = static_cast<char>(byte);
        break;
      case Action::kCollect:
        commitKeptLead();
        ++i;
        break;
      case Action::kDispatch:
        commitKeptLead();
        ++i;
        if (codeHere) {
          if (code > text) sink.Text(bytes.substr(text, code - text));
          sink.Code(bytes.substr(code, i - code));
        } else {
          sink.CodePart(bytes.substr(0, i), true);
        }
        text = i;
        break;
      case Action::kSingle:
        if (i > text) sink.Text(bytes.substr(text, i - text));
        sink.Code(bytes.substr(i, 1));
        text = ++i;
        break;
      case Action::kLeadIsText:
      case Action::kBothAreText:
        // A lead in this piece lies within the text run going on; one kept
        // from before is a run of its own.
        if (leadKept_) {
          sink.Text(std::string_view(&lead_, 1));
          leadKept_ = false;
          text = i;
        }
        if (action == Action::kBothAreText) ++i;
        break;
      case Action::kDrop:
        break;  // a table holds it only at kEnd
    }
    state_ = next;
  }
  if (state_ == State::kGround) {
    if (n > text) sink.Text(bytes.substr(text));
    return;
  }
  if (table.Undecided(state_)) {
    if (codeHere) {
      // The lead is the piece's last byte.
      if (kLine && table.ActionOf(state_, kEnd) == Action::kLeadIsText) {
        sink.Text(bytes.substr(text));
        Reset();
        return;
      }
      if (code > text) sink.Text(bytes.substr(text, code - text));
      leadKept_ = true;
    }
  } else {
    const size_t from = codeHere ? code : 0;
    if (from > text) sink.Text(bytes.substr(text, from - text));
    if (n > from) sink.CodePart(bytes.substr(from), false);
  }
  if (kLine) End(sink);
}

}  // namespace korvel::platform::codes
