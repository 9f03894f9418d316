// pocketchip's settings dialog and about box in a real GTK session, clicked
// from inside the test process while the driver runs them modally.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/dialog_driving.h"
#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::Button;
using testsupport::Buttons;
using testsupport::Driving;

// Reads the toggle word back from the settings store and not from the driver, so a test sees what
// was really saved. The cast makes the word unsigned: a stored -5 compares equal to 0xFFFFFFFB.
uint32_t SavedToggles() {
  return uint32_t(testsupport::SavedSetting("Software\\Tunelark Deck\\Input\\GBS", "Toggles"));
}

class PocketchipDialogTest : public testsupport::DriverTest {
 protected:
  PocketchipDialogTest() : DriverTest(POCKETCHIP_SO) {}
  // gtk_init_check returns false where gtk_init would end the process, so a machine without a
  // display gives a failed assertion. It has to run before a widget is made.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    DriverTest::SetUp();
    // Asking for the record again makes the driver read its stored toggles before a dialog shows
    // them.
    ASSERT_NE(driver.Reinterface(), nullptr);
  }
  // The entry blocks until its box closes, so a callback must end by closing the box. EXPECT
  // instead of ASSERT lets the checks on the saved word still run after a failure.
  void RunModal(int (*entry)(TlWindow), Driving* driving) {
    EXPECT_TRUE(testsupport::RunModal(entry, driving));
  }
};

TEST_F(PocketchipDialogTest, BoxesApplyAndOkSaveTheToggles) {
  Driving d{"Gameboy Configuration", [](GtkWidget* dialog) {
              std::vector<std::string> labels;
              for (GtkWidget* b : Buttons(dialog)) labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
              EXPECT_EQ(labels, (std::vector<std::string>{"Enable Square Channel A",
                                                          "Enable Square Channel B",
                                                          "Enable PCM Channel", "Enable Noise Channel",
                                                          "Cancel", "Apply", "Ok"}));
              GtkWidget* apply = Button(dialog, "Apply");
              GtkWidget* pcm = Button(dialog, "Enable PCM Channel");
              // Nothing has been saved yet, so the PCM channel starts enabled, and Apply stays
              // grey until a box changes.
              EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pcm)));
              EXPECT_FALSE(gtk_widget_get_sensitive(apply));
              gtk_button_clicked(GTK_BUTTON(pcm));
              EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pcm)));
              EXPECT_TRUE(gtk_widget_get_sensitive(apply));
              gtk_button_clicked(GTK_BUTTON(apply));
              EXPECT_FALSE(gtk_widget_get_sensitive(apply));
              // PCM is the third box and bit 2: 0xFFFFFFFF without 0x04 is 0xFFFFFFFB.
              EXPECT_EQ(SavedToggles(), 0xFFFFFFFBu);  // saved by Apply, dialog still open
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable Noise Channel")));
              // Noise was unticked after Apply, so its bit 3 can reach the store through Ok alone:
              // 0xFFFFFFFB without 0x08 is 0xFFFFFFF3.
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Ok")));
            }};
  RunModal(driver->Configure, &d);
  EXPECT_EQ(SavedToggles(), 0xFFFFFFF3u);
}

TEST_F(PocketchipDialogTest, CancelDropsTheWorkingCopy) {
  Driving d{"Gameboy Configuration", [](GtkWidget* dialog) {
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Enable Square Channel A")));
              gtk_button_clicked(GTK_BUTTON(Button(dialog, "Cancel")));
            }};
  RunModal(driver->Configure, &d);
  EXPECT_EQ(SavedToggles(), uint32_t(-2));  // nothing was written
  // Opened again, the boxes show the word as it was.
  Driving again{"Gameboy Configuration", [](GtkWidget* dialog) {
                  // Had Cancel let the click through to the driver's own word, this box would now
                  // be unticked.
                  EXPECT_TRUE(gtk_toggle_button_get_active(
                      GTK_TOGGLE_BUTTON(Button(dialog, "Enable Square Channel A"))));
                  gtk_window_close(GTK_WINDOW(dialog));  // closing is Cancel
                }};
  RunModal(driver->Configure, &again);
  EXPECT_EQ(SavedToggles(), uint32_t(-2));
}

TEST_F(PocketchipDialogTest, AboutBoxNamesTheDriver) {
  Driving d{"About pocketchip", [](GtkWidget* box) {
              gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
            }};
  RunModal(driver->About, &d);
}

}  // namespace
