/*
 * Shows the version history in a modal dialog. AboutRun lends RunDialog a procedure from its own
 * stack, whose Init fills the text control, and g_open turns away a second call while the first is
 * running.
 */
#include "host/about.h"

#include <string>

#include "host/host_resources.h"
#include "platform/dialog.h"
#include "platform/message_loop.h"

const char kVersionHistory[] =
    "Tunelark Deck v1.03:\r\n"
    "  -Windows 2000 and Window NT compliant now.\r\n"
    "Tunelark Deck v1.02:\r\n"
    "  -Added a Mini Mode on users' requests\r\n"
    "Tunelark Deck v1.01:\r\n"
    "  -Increased DSP Functionality\r\n"
    "Tunelark Deck v1.0:\r\n"
    "  -Initial Release\r\n";

namespace {

constexpr int kHistoryText = 1027;

class AboutDialog : public platform::DialogProcedure {
 public:
  void Init(platform::Dialog& d) override {
    d.SetText(kHistoryText, kVersionHistory);
    // Disabled, so the history cannot be edited.
    d.Enable(kHistoryText, false);
  }
  // Closing the window is the only way out.
  void Command(platform::Dialog&, int) override {}
};

bool g_open = false;

}  // namespace

void AboutRun(TlWindow owner) {
  if (!platform::DisplayIsOpen() || g_open) return;
  // Set around RunDialog because messages are still handled while the dialog is up.
  g_open = true;
  AboutDialog procedure;
  const std::string file = HostResourcePath("about.ui");
  // Over the window it was opened from.
  platform::RunDialog(owner, {file.c_str(), 118, true}, procedure);
  g_open = false;
}
