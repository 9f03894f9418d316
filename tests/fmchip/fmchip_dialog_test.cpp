// fmchip's settings dialog and about box in a real GTK session, clicked from
// inside the test process while the driver runs them modally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/dialog_driving.h"
#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::Button;
using testsupport::Driving;

// Has to be the very key the driver reads, or the tests would set and check a value the driver
// never sees.
constexpr char kKey[] = "Software\\Tunelark Deck\\Input\\GYM";

// Settings hold signed integers, so the word is cast on the way in and back in SavedToggles.
// 0xFFFFFFFF is stored as -1 and returns unchanged.
void SaveToggles(uint32_t value) { testsupport::SaveSetting(kKey, "Toggles", int32_t(value)); }

uint32_t SavedToggles() { return uint32_t(testsupport::SavedSetting(kKey, "Toggles")); }

// Finds the box by its label, so a changed label breaks the lookup and not just the label check.
bool Ticked(GtkWidget* dialog, const char* label) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Button(dialog, label)));
}

// Each test saves a setting, has the driver read it, then opens a dialog modally. The callback in
// a Driving clicks the widgets while that call is still running, and the saved word is checked
// afterwards.
class FmchipDialogTest : public testsupport::DriverTest {
 protected:
  FmchipDialogTest() : DriverTest(FMCHIP_SO) {}
  // GTK is started once for the suite. gtk_init_check reports a missing display as a failure,
  // where gtk_init would end the process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    DriverTest::SetUp();
    // The word lives on in the loaded driver from test to test: start each
    // from the default, read from the settings.
    SaveToggles(0xFFFFFFFF);
    // Asking for the interface again makes the driver read the settings, so it has to follow
    // SaveToggles.
    ASSERT_NE(driver.Reinterface(), nullptr);
  }
};

TEST_F(FmchipDialogTest, BoxesApplyAndOkSaveTheToggles) {
  Driving d{"Genesis Configuration", [](GtkWidget* dialog) {
              EXPECT_EQ(testsupport::ButtonLabels(dialog),
                        (std::vector<std::string>{"Enable YM2612 FM Chip", "Enable SN76496 PSG Chip",
                                                  "Cancel", "Apply", "Ok"}));
              GtkWidget* apply = Button(dialog, "Apply");
              EXPECT_TRUE(Ticked(dialog, "Enable YM2612 FM Chip"));
              EXPECT_TRUE(Ticked(dialog, "Enable SN76496 PSG Chip"));
              // Apply stays greyed until a box differs from what is in force, and greys again once
              // applied.
              EXPECT_FALSE(gtk_widget_get_sensitive(apply));
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable SN76496 PSG Chip")));
              EXPECT_FALSE(Ticked(dialog, "Enable SN76496 PSG Chip"));
              EXPECT_TRUE(gtk_widget_get_sensitive(apply));
              gtk_button_clicked(GTK_BUTTON(apply));
              EXPECT_FALSE(gtk_widget_get_sensitive(apply));
              // The PSG box is bit 1, so clearing it turns 0xFFFFFFFF into 0xFFFFFFFD. The other
              // bits are kept.
              EXPECT_EQ(SavedToggles(), 0xFFFFFFFDu);  // saved by Apply, the dialog still open
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable YM2612 FM Chip")));
              // Ok saves the FM change without Apply: bit 0 goes as well, which leaves 0xFFFFFFFC.
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Ok")));
            }};
  EXPECT_TRUE(testsupport::RunModal(driver->Configure, &d));
  EXPECT_EQ(SavedToggles(), 0xFFFFFFFCu);
  // In force at once: the dialog opens again on the new word.
  Driving again{"Genesis Configuration", [](GtkWidget* dialog) {
                  EXPECT_FALSE(Ticked(dialog, "Enable YM2612 FM Chip"));
                  EXPECT_FALSE(Ticked(dialog, "Enable SN76496 PSG Chip"));
                  gtk_window_close(GTK_WINDOW(dialog));
                }};
  EXPECT_TRUE(testsupport::RunModal(driver->Configure, &again));
}

TEST_F(FmchipDialogTest, CancelAndClosingDropTheWorkingCopy) {
  Driving d{"Genesis Configuration", [](GtkWidget* dialog) {
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable YM2612 FM Chip")));
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Cancel")));
            }};
  EXPECT_TRUE(testsupport::RunModal(driver->Configure, &d));
  EXPECT_EQ(SavedToggles(), 0xFFFFFFFFu);
  Driving again{"Genesis Configuration", [](GtkWidget* dialog) {
                  // Still ticked, so Cancel dropped the change in the running driver as well as in
                  // the settings.
                  EXPECT_TRUE(Ticked(dialog, "Enable YM2612 FM Chip"));
                  gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable SN76496 PSG Chip")));
                  gtk_window_close(GTK_WINDOW(dialog));  // closing is Cancel
                }};
  EXPECT_TRUE(testsupport::RunModal(driver->Configure, &again));
  EXPECT_EQ(SavedToggles(), 0xFFFFFFFFu);
}

TEST_F(FmchipDialogTest, DialogShowsTheSavedSetting) {
  // Only bit 0 is set, so the FM box must be ticked and the PSG box clear.
  SaveToggles(0x01);
  driver.Reinterface();  // the export reads the setting
  Driving d{"Genesis Configuration", [](GtkWidget* dialog) {
              EXPECT_TRUE(Ticked(dialog, "Enable YM2612 FM Chip"));
              EXPECT_FALSE(Ticked(dialog, "Enable SN76496 PSG Chip"));
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Cancel")));
            }};
  EXPECT_TRUE(testsupport::RunModal(driver->Configure, &d));
}

TEST_F(FmchipDialogTest, AboutBoxNamesTheDriver) {
  // The box is looked for by its title, and the OK response closes it so that the modal About call
  // can return.
  Driving d{"About fmchip", [](GtkWidget* box) { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK); }};
  EXPECT_TRUE(testsupport::RunModal(driver->About, &d));
}

}  // namespace
