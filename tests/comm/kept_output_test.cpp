// Output kept and sent again against the same output sent afresh.
#include <string>

#include "caller_line.h"
#include "comm/colour.h"
#include "comm/kept_output.h"
#include "comm/session.h"
#include "platform/text_screen.h"

namespace korvel {
namespace {

using testing_support::RemoteSessionTest;

class KeptOutputTest : public RemoteSessionTest {
 protected:
  // Everything the output leaves behind: the bytes for the caller, the first twelve cells of row 1
  // and the colour state of session and screen. The defaulted comparison covers all of it, so a
  // field added here is compared too.
  struct Outcome {
    std::string sent, cells;
    int fg, bg, blink, console, screenAttr;
    bool operator==(const Outcome&) const = default;
  };

  // Colour changes and text with a bell, as the pause prompt is sent.
  static void SendPrompt() {
    SetAttr(0x1E);
    SendText("[\a");
    // 9Bh has the blink bit set, so the blink state has to be carried along as well; SetForeground
    // below then changes just a part of the attribute.
    SetAttr(0x9B);
    SendText("Press");
    SetForeground(3);
    SendText("]");
  }

  // Sets the colour first and reads Received last, which throws away the bytes of the colour
  // change. Now then sees just what was sent after this call.
  static void StartFrom(uint8_t attr) {
    SetAttr(attr);
    platform::Screen().ClearWindow();
    Received();
  }

  static Outcome Now() {
    Outcome o;
    o.sent = Received();
    for (int col = 1; col <= 12; ++col) {
      o.cells.push_back(static_cast<char>(platform::Screen().At(col, 1).ch));
      o.cells.push_back(static_cast<char>(platform::Screen().At(col, 1).attr));
    }
    const Session& s = Sess();
    o.fg = s.Colour.CurrentFg;
    o.bg = s.Colour.CurrentBg;
    o.blink = s.Colour.BlinkOn;
    o.console = s.Colour.ConsoleAttr;
    o.screenAttr = platform::Screen().Attr();
    return o;
  }
};

TEST_F(KeptOutputTest, SentAgainIsTheSameAsSentAfresh) {
  // The three emulations send colours in different ways, so what is kept must hold for each of
  // them.
  for (uint8_t emulation : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    SCOPED_TRACE(testing::Message() << "emulation " << int(emulation));
    Sess().Emulation = emulation;
    StartFrom(0x07);
    SendPrompt();
    const Outcome fresh = Now();
    // Two empty outcomes would compare equal and prove nothing.
    ASSERT_FALSE(fresh.sent.empty());

    KeptOutput kept;
    StartFrom(0x07);
    kept.Begin("prompt");
    SendPrompt();
    kept.End();
    EXPECT_EQ(Now(), fresh);  // keeping changes nothing of what goes out

    StartFrom(0x07);
    ASSERT_TRUE(kept.SendAgain("prompt"));
    EXPECT_EQ(Now(), fresh);
    // A second repeat shows that sending does not use up or alter what was kept.
    StartFrom(0x07);
    ASSERT_TRUE(kept.SendAgain("prompt"));
    EXPECT_EQ(Now(), fresh);
  }
}

TEST_F(KeptOutputTest, OnlyTheSameOutputFromTheSameColourIsSentAgain) {
  KeptOutput kept;
  StartFrom(0x07);
  kept.Begin("prompt");
  SendPrompt();
  kept.End();

  // Each attempt differs from the kept output in one thing: the key, the starting colour, the
  // emulation or the local output. The settings are put back in between, so no refusal can be owed
  // to an earlier change.
  StartFrom(0x07);
  EXPECT_FALSE(kept.SendAgain("another"));
  StartFrom(0x1F);
  EXPECT_FALSE(kept.SendAgain("prompt"));
  StartFrom(0x07);
  Sess().Emulation = 2;
  EXPECT_FALSE(kept.SendAgain("prompt"));
  Sess().Emulation = 1;
  Sess().LocalOutputOn = false;
  EXPECT_FALSE(kept.SendAgain("prompt"));
  Sess().LocalOutputOn = true;
  EXPECT_EQ(Received(), "");  // none of them sent a thing

  // A keeping begun inside another leaves the outer one with nothing.
  KeptOutput inner;
  StartFrom(0x07);
  kept.Begin("prompt");
  SendText("a");
  inner.Begin("inner");
  SendText("b");
  inner.End();
  kept.End();
  StartFrom(0x07);
  // Key and colour match, so the refusal comes from the nested Begin. The complete prompt kept at
  // the start of the test is gone too.
  EXPECT_FALSE(kept.SendAgain("prompt"));
}

}  // namespace
}  // namespace korvel
