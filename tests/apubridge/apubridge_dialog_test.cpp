// apubridge's settings dialog and about box in a real GTK session, clicked
// from inside the test process while the driver runs them modally. The
// driver is the copy beside the recording APU library, so the time limits
// that Apply and Ok put in force can be seen.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/apubridge/spc_fixtures.h"
#include "tests/common/driver_harness.h"
#include "tests/common/dialog_driving.h"
#include "tests/common/test_support.h"
#include "tools/rarwriter/rar_writer.h"

namespace {

using namespace spctest;
using testsupport::Button;
using testsupport::Driving;

constexpr char TITLE[] = "Super Nintendo Configuration";
constexpr char TIMER_BOX[] = "Enable ID666 Timer";

// A saved value, or -2 when there is none.
int32_t Saved(const char* name) { return testsupport::SavedSetting(SETTINGS_KEY, name); }

void Click(GtkWidget* dialog, const char* label) {
  GtkWidget* b = Button(dialog, label);
  ASSERT_NE(b, nullptr) << label;
  gtk_button_clicked(GTK_BUTTON(b));
}

bool Ticked(GtkWidget* dialog) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Button(dialog, TIMER_BOX)));
}

bool ApplyEnabled(GtkWidget* dialog) { return gtk_widget_get_sensitive(Button(dialog, "Apply")); }

class ApubridgeDialogTest : public SpcDriverTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    SpcDriverTest::SetUpTestSuite();
  }
  void SetUp() override {
    SpcDriverTest::SetUp();
    if (HasFatalFailure()) return;
    // Saved settings to start from; the toggles word means nothing here but
    // goes back as it came.
    testsupport::SaveSetting(SETTINGS_KEY, "Timer", 1);
    testsupport::SaveSetting(SETTINGS_KEY, "Toggles", 0x12345678);
    ASSERT_NE(driver.Reinterface(), nullptr);
  }

  // Lists an archive of an untagged snapshot and two tagged ones (lengths
  // 190 and 61) and plays entry `playing`, or nothing when it is -1.
  void ListAndPlay(int playing) {
    Tag none, shorter;
    none.flag = 0;
    shorter.seconds = Text("060");
    shorter.fade = Text("01000");
    const std::string path = dir + "/set.rsn";
    ASSERT_EQ(rarwriter::WriteArchiveFile(path, {{"none.spc", Snapshot(none), {}},
                                                 {"long.spc", Snapshot(Tag{}), {}},
                                                 {"short.spc", Snapshot(shorter), {}}}),
              "");
    ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
    if (playing >= 0) {
      ASSERT_EQ(driver->Play(nullptr, &block->entries[playing], playing + 1), 1);
    }
    Apu().clear();
  }
  std::vector<int> Lengths() const {
    return {block->entries[0].lengthSeconds, block->entries[1].lengthSeconds,
            block->entries[2].lengthSeconds, block->entries[3].lengthSeconds};
  }
  bool Configure(Driving* steps) { return testsupport::RunModal(driver->Configure, steps); }
};

TEST_F(ApubridgeDialogTest, ApplyAndOkPutTheTimerInForceAndSaveIt) {
  ListAndPlay(1);
  Driving steps{TITLE, [this](GtkWidget* dialog) {
                     EXPECT_EQ(testsupport::ButtonLabels(dialog),
                               (std::vector<std::string>{TIMER_BOX, "Cancel", "Apply", "Ok"}));
                     EXPECT_TRUE(Ticked(dialog));
                     EXPECT_FALSE(ApplyEnabled(dialog));

                     Click(dialog, TIMER_BOX);
                     EXPECT_FALSE(Ticked(dialog));
                     EXPECT_TRUE(ApplyEnabled(dialog));
                     EXPECT_EQ(Calls(), "");  // nothing before Apply
                     Click(dialog, "Apply");
                     EXPECT_FALSE(ApplyEnabled(dialog));
                     EXPECT_EQ(Saved("Timer"), 0);
                     EXPECT_EQ(Saved("Toggles"), 0x12345678);
                     EXPECT_EQ(Calls(), "SetAPULength 4294967295 0;");
                     for (const PlaylistEntry& e : block->entries) ASSERT_EQ(e.lengthSeconds, 0);
                     EXPECT_EQ(block->entries[1].driverData, 10);

                     Click(dialog, TIMER_BOX);
                     Click(dialog, "Apply");
                     EXPECT_EQ(Saved("Timer"), 1);
                     EXPECT_EQ(Calls(), "SetAPULength 4294967295 0;SetAPULength 11520000 640000;");
                     EXPECT_EQ(Lengths(), (std::vector<int>{0, 190, 61, 0}));

                     Click(dialog, TIMER_BOX);
                     Click(dialog, "Ok");
                   }};
  ASSERT_TRUE(Configure(&steps));
  EXPECT_EQ(Saved("Timer"), 0);
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 0, 0, 0}));
  // The setting holds for the next file and the next start.
  driver->Stop(nullptr);
  driver.Reinterface();
  ListAndPlay(1);
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ApubridgeDialogTest, CancelDropsTheWorkingCopy) {
  ListAndPlay(1);
  Driving cancel{TITLE, [](GtkWidget* dialog) {
                      Click(dialog, TIMER_BOX);
                      Click(dialog, "Cancel");
                    }};
  ASSERT_TRUE(Configure(&cancel));
  Driving close{TITLE, [](GtkWidget* dialog) {
                     EXPECT_TRUE(Ticked(dialog));
                     Click(dialog, TIMER_BOX);
                     gtk_window_close(GTK_WINDOW(dialog));  // closing is Cancel
                   }};
  ASSERT_TRUE(Configure(&close));
  EXPECT_EQ(Saved("Timer"), 1);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 190, 61, 0}));
}

// While an untagged song plays the library gets no limit, but the other
// entries keep the lengths the timer gives them.
TEST_F(ApubridgeDialogTest, TimerBackOnWhileAnUntaggedSongPlays) {
  ListAndPlay(0);
  Driving steps{TITLE, [this](GtkWidget* dialog) {
                     Click(dialog, TIMER_BOX);
                     Click(dialog, "Apply");
                     EXPECT_EQ(Lengths(), (std::vector<int>{0, 0, 0, 0}));
                     Click(dialog, TIMER_BOX);
                     Click(dialog, "Ok");
                   }};
  ASSERT_TRUE(Configure(&steps));
  EXPECT_EQ(Calls(), "SetAPULength 4294967295 0;SetAPULength 4294967295 0;");
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 190, 61, 0}));
}

// With nothing loaded the playlist may be another driver's by now: only the
// setting changes.
TEST_F(ApubridgeDialogTest, WithNothingPlayingOnlyTheSettingChanges) {
  ListAndPlay(-1);
  Driving steps{TITLE, [](GtkWidget* dialog) {
                     Click(dialog, TIMER_BOX);
                     Click(dialog, "Ok");
                   }};
  ASSERT_TRUE(Configure(&steps));
  EXPECT_EQ(Saved("Timer"), 0);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Lengths(), (std::vector<int>{0, 190, 61, 0}));
}

TEST_F(ApubridgeDialogTest, AboutBoxNamesTheDriver) {
  Driving steps{"About apubridge", [](GtkWidget* box) {
                     gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
                   }};
  EXPECT_TRUE(testsupport::RunModal(driver->About, &steps));
}

}  // namespace
