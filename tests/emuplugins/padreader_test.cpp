// padreader on the scripted key state: the default key map, the pad byte and
// mat word, taps between reads, and the key map written back.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>

#include "emuplugins/common/message_box_recorder.h"
#include "emuplugins/input/input_plugin.h"
#include "emuplugins/input/keystate.h"
#include "emuplugins/input/keystate_scripted.h"
#include "tests/common/test_support.h"

extern "C" {
// Declared with C linkage so that the tests, linked with the plug-in, can call its entry points
// directly.
int32_t InputInit(int32_t, int32_t, const char*);
int32_t InputShutdown();
int32_t InputReadJoystick(int32_t);
int32_t InputReadPowerPad(int32_t);
int32_t InputCfg();
}

namespace ks = keystate::script;
using namespace keystate;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The key list with its defaults, in its order.
const char* const kDefaultKeyMap =
    "joy1_a_button=88\njoy1_b_button=90\njoy1_select_button=9\njoy1_start_button=13\n"
    "joy1_up_button=38\njoy1_down_button=40\njoy1_left_button=37\njoy1_right_button=39\njoy1_enabled=1\n"
    "joy2_a_button=81\njoy2_b_button=87\njoy2_select_button=49\njoy2_start_button=50\n"
    "joy2_up_button=73\njoy2_down_button=75\njoy2_left_button=74\njoy2_right_button=76\njoy2_enabled=1\n"
    "joy3_a_button=0\njoy3_b_button=0\njoy3_select_button=0\njoy3_start_button=0\n"
    "joy3_up_button=0\njoy3_down_button=0\njoy3_left_button=0\njoy3_right_button=0\njoy3_enabled=0\n"
    "joy4_a_button=0\njoy4_b_button=0\njoy4_select_button=0\njoy4_start_button=0\n"
    "joy4_up_button=0\njoy4_down_button=0\njoy4_left_button=0\njoy4_right_button=0\njoy4_enabled=0\n"
    "pad1_button01=69\npad1_button02=82\npad1_button03=84\npad1_button04=89\npad1_button05=68\n"
    "pad1_button06=70\npad1_button07=71\npad1_button08=72\npad1_button09=67\npad1_button10=86\n"
    "pad1_button11=66\npad1_button12=78\npad1_enabled=1\n"
    "pad2_button01=0\npad2_button02=0\npad2_button03=0\npad2_button04=0\npad2_button05=0\n"
    "pad2_button06=0\npad2_button07=0\npad2_button08=0\npad2_button09=0\npad2_button10=0\n"
    "pad2_button11=0\npad2_button12=0\npad2_enabled=0\n";

// InputInit is left to the tests, as some must write the ini file before it is read. The scripted
// keys are shared by the whole process, so SetUp empties them; otherwise keys held by one test
// would still be down in the next.
class PadreaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ks::Reset();
    emu::RecordedMessages().clear();
  }
  // Replaces the held keys rather than adding to them, so a case in a table sees just its own
  // keys.
  void Hold(std::initializer_list<int32_t> keys) {
    ks::Reset();
    for (int32_t k : keys) ks::Press(k);
  }
  std::string ini = testsupport::TempDir() + "/emu.ini";
};

// Pad bits run in key map order from bit 0: A, B, Select, Start, Up, Down, Left, Right. Z, Down,
// Left and Right thus give 0x02 + 0x20 + 0x40 + 0x80 = 0xE2. Mat button 01 is bit 0 and button 12
// is bit 11, so E and N give 0x001 + 0x800 = 0x801.
TEST_F(PadreaderTest, TheDefaultKeyMapGivesThePadBytesAndMatWords) {
  ASSERT_EQ(InputInit(0, 0, ini.c_str()), 1);
  struct Case {
    std::initializer_list<int32_t> held;
    bool mat;
    int32_t number, expected;
  };
  // Besides the bits, the cases check that a key counts for its own pad alone, that disabled pads
  // and mats read 0, and that numbers outside 1 to 4 for pads or 1 to 2 for mats read 0 as well.
  const Case cases[] = {
      {{'X', VK_UP}, false, 1, 0x11},
      {{VK_TAB, VK_RETURN}, false, 1, 0x0C},
      {{'Z', VK_DOWN, VK_LEFT, VK_RIGHT}, false, 1, 0xE2},
      {{'Q'}, false, 2, 0x01},
      {{'Q'}, false, 1, 0},
      {{'W', '1', '2', 'I', 'K', 'J', 'L'}, false, 2, 0xFE},
      {{'X', 'Q', 'E'}, false, 3, 0},  // pads 3 and 4 are disabled
      {{'X', 'Q', 'E'}, false, 4, 0},
      {{'X'}, false, 0, 0},
      {{'X'}, false, 5, 0},
      {{'X'}, false, -1, 0},
      {{'E', 'N'}, true, 1, 0x801},
      {{'E', 'N'}, true, 2, 0},  // mat 2 is disabled
      {{'R', 'T', 'Y', 'D', 'F', 'G', 'H', 'C', 'V', 'B'}, true, 1, 0x7FE},
      {{'E'}, true, 0, 0},
      {{'E'}, true, 3, 0},
  };
  for (const Case& c : cases) {
    Hold(c.held);
    const int32_t got = c.mat ? InputReadPowerPad(c.number) : InputReadJoystick(c.number);
    // &c - cases is the index of the failing row, as several rows share the same pad number.
    EXPECT_EQ(got, c.expected) << (c.mat ? "mat " : "pad ") << c.number << ", case " << (&c - cases);
  }
}

TEST_F(PadreaderTest, AKeyTappedBetweenTwoReadsShowsInTheNextReadOnly) {
  ASSERT_EQ(InputInit(0, 0, ini.c_str()), 1);
  EXPECT_EQ(InputReadJoystick(1), 0);
  // One key belongs to pad 1 and the other to mat 1. Reading the pad must not use up the tap meant
  // for the mat, which is read after it.
  ks::Tap('X');
  ks::Tap('E');
  EXPECT_EQ(InputReadJoystick(1), 0x01);
  EXPECT_EQ(InputReadPowerPad(1), 0x001);
  // Both taps are spent by now; a tap reported twice would look to the host like two presses.
  EXPECT_EQ(InputReadJoystick(1), 0);
  EXPECT_EQ(InputReadPowerPad(1), 0);
  ks::Press(VK_UP);  // held keys stay held
  EXPECT_EQ(InputReadJoystick(1), 0x10);
  EXPECT_EQ(InputReadJoystick(1), 0x10);
}

TEST_F(PadreaderTest, TheKeyMapComesFromTheIniFile) {
  // The section and the first key are spelled in another case than the plug-in writes them, and
  // must be found all the same. Codes 65, 32 and 77 are A, Space and M.
  std::ofstream(ini) << "[PadReader]\nJOY1_A_BUTTON=65\njoy2_enabled=0\njoy3_enabled=1\njoy3_start_button=32\n"
                        "pad2_enabled=1\npad2_button12=77\n";
  ASSERT_EQ(InputInit(0, 0, ini.c_str()), 1);
  // All these keys are held at once, so the reads below show which mapping each pad ends up with.
  Hold({'A', 'X', 'Q', VK_SPACE, 'M'});
  // The 0x01 comes from A. X, the default for this button, is held too but no longer mapped.
  EXPECT_EQ(InputReadJoystick(1), 0x01);
  // Q is still the A button of pad 2, but joy2_enabled=0 silences the whole pad.
  EXPECT_EQ(InputReadJoystick(2), 0);
  // Pad 3 is off by default; the file switches it on and gives it Space as Start, bit 3.
  EXPECT_EQ(InputReadJoystick(3), 0x08);
  EXPECT_EQ(InputReadPowerPad(2), 0x800);
}

// Four pads with 9 keys and two mats with 13 make 36 + 26 = 62. The file had no such section, so
// it is added after the existing text, which must come through byte for byte.
TEST_F(PadreaderTest, ShutdownWritesAll62KeysAndKeepsTheRestOfTheFile) {
  const std::string before = "; the emulator's own settings\n[video]\nplugin=surfaceview.so\n";
  std::ofstream(ini) << before;
  ASSERT_EQ(InputInit(0, 0, ini.c_str()), 1);
  // Shutdown answers non-zero when the key map was written and 0 when it was not.
  EXPECT_NE(InputShutdown(), 0);
  EXPECT_EQ(Slurp(ini), before + "[padreader]\n" + kDefaultKeyMap);
}

TEST_F(PadreaderTest, ShutdownReportsAFileThatCannotBeWritten) {
  // The parent folder does not exist, so the file can be neither read nor created. Init still
  // succeeds on the defaults, and the failure shows up at shutdown.
  const std::string nowhere = testsupport::TempDir() + "/missing/emu.ini";
  ASSERT_EQ(InputInit(0, 0, nowhere.c_str()), 1);
  EXPECT_EQ(InputShutdown(), 0);
}

TEST_F(PadreaderTest, ConfigureSendsTheUserToTheSeparateProgram) {
  // Called without an InputInit in this test: the message needs no settings, and its owner is 0.
  EXPECT_EQ(InputCfg(), 0);
  ASSERT_EQ(emu::RecordedMessages().size(), 1u);
  EXPECT_EQ(emu::RecordedMessages()[0].text,
            "Sorry, i'm too lazy to finish the configuration stuff (but its 3/4 done :) so you will have to run "
            "the \"padreader_cfg.exe\" file to configure it");
  EXPECT_EQ(emu::RecordedMessages()[0].caption, "Friendly message");
  EXPECT_EQ(emu::RecordedMessages()[0].owner, 0u);
}

}  // namespace
