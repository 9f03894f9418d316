#include "host/preferences.h"

#include <cstring>
#include <string>

#include "host/dsp_chain.h"
#include "host/file_associations.h"
#include "host/host_resources.h"
#include "host/main_window.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/skin.h"
#include "platform/dialog.h"
#include "platform/message_loop.h"

namespace {

// These numbers tie the code to the controls of the dialog in preferences.ui, so a change here
// needs the same change there.
enum Control {
  ID_ALWAYS_ON_TOP = 1019,
  ID_THIN_BARS = 1045,
  ID_THICK_BARS = 1046,
  ID_LINE = 1047,
  ID_NO_SCOPE = 1048,
  ID_ASSOCIATE = 1050,
  ID_APPLY = 1051,
  ID_CANCEL = 1052,
  ID_OK = 1053,
  ID_DRIVER_LIST = 1055,
  ID_DRIVER_CONFIGURE = 1056,
  ID_DSP_LIST = 1057,
  ID_DRIVER_ABOUT = 1058,
  ID_DSP_CONFIGURE = 1059,
  ID_DSP_ABOUT = 1060,
  ID_DSP_ENABLE = 1061,
  ID_SKIN_LIST = 1062,
};

// The style buttons in style order 0 to 3.
constexpr int kStyleButtons[] = {ID_NO_SCOPE, ID_THIN_BARS, ID_THICK_BARS, ID_LINE};

class PreferencesDialog : public platform::DialogProcedure {
 public:
  void Init(platform::Dialog& d) override {
    d.Check(ID_ALWAYS_ON_TOP, working.top == 1);
    // A style outside the four leaves every style button unchecked.
    for (int style = 0; style < 4; ++style)
      d.Check(kStyleButtons[style], style == working.visualization);
    for (int i = 0; i < DriverCount(); ++i) d.ListAdd(ID_DRIVER_LIST, DriverAt(i)->fileName);
    for (int i = 0; i < DspPluginCount(); ++i) d.ListAdd(ID_DSP_LIST, DspPluginAt(i)->fileName);
    for (int i = 0; i < SKIN_MAX; ++i) {
      const SkinEntry* e = SkinAt(i);
      // Stopping at the first unused entry, instead of skipping it, keeps each row number equal to
      // its skin index, which PickSkin depends on.
      if (!e || !e->used) break;
      d.ListAdd(ID_SKIN_LIST, e->displayName);
    }
  }

  void Command(platform::Dialog& d, int id) override {
    const int skinRow = d.ListSelection(ID_SKIN_LIST);
    const DriverSlot* driver = DriverAt(d.ListSelection(ID_DRIVER_LIST));
    const DspSlot* dsp = DspPluginAt(d.ListSelection(ID_DSP_LIST));
    TlWindow self = d.Handle();
    // The plug-in may have switched itself in its own dialog.
    if (dsp) RelabelDspButton(d, dsp->record);

    switch (id) {
      case ID_ALWAYS_ON_TOP:
        working.top = working.top == 1 ? 0 : 1;
        d.Check(ID_ALWAYS_ON_TOP, working.top == 1);
        d.Enable(ID_APPLY, true);
        break;
      case ID_NO_SCOPE:
      case ID_THIN_BARS:
      case ID_THICK_BARS:
      case ID_LINE:
        for (int style = 0; style < 4; ++style)
          if (kStyleButtons[style] == id) working.visualization = style;
        // Each button is a group of its own: the others are cleared here.
        for (int style = 0; style < 4; ++style)
          d.Check(kStyleButtons[style], style == working.visualization);
        d.Enable(ID_APPLY, true);
        break;
      case ID_APPLY: Apply(d); break;
      case ID_OK:
        Apply(d);
        d.End(ID_OK);
        break;
      case ID_CANCEL: d.End(ID_CANCEL); break;
      case ID_DRIVER_CONFIGURE:
        if (driver && driver->record->Configure) driver->record->Configure(self);
        break;
      case ID_DRIVER_ABOUT:
        if (driver && driver->record->About) driver->record->About(self);
        break;
      case ID_DSP_CONFIGURE:
        if (dsp && dsp->record->Configure) dsp->record->Configure(self);
        break;
      case ID_DSP_ABOUT:
        if (dsp && dsp->record->About) dsp->record->About(self);
        break;
      case ID_DSP_ENABLE:
        if (dsp) {
          if (dsp->record->ToggleEnabled) dsp->record->ToggleEnabled(self);
          RelabelDspButton(d, dsp->record);
        }
        break;
      case ID_SKIN_LIST:
        if (skinRow >= 0) PickSkin(skinRow);
        break;
      case ID_ASSOCIATE: AssociateFiles(self); break;
      default: break;
    }
  }

  // PreferencesRun has to fill this before the dialog starts, since Init reads it.
  Settings working = {};

 private:
  static void RelabelDspButton(platform::Dialog& d, const DspPluginRecord* record) {
    d.SetText(ID_DSP_ENABLE, record->enabled ? "Disable" : "Enable");
  }

  void Apply(platform::Dialog& d) {
    AppSettings() = working;
    // The topmost state needs this call to take effect, while the scope style is read from the
    // settings by the next PaintWindow.
    MainWindowApplyTopmost();
    d.Enable(ID_APPLY, false);
  }

  void PickSkin(int index) {
    const SkinEntry* entry = SkinAt(index);
    if (!entry) return;
    // In both copies, so that neither Apply nor Cancel undoes it.
    std::memcpy(AppSettings().skinName, entry->fileName, sizeof entry->fileName);
    std::memcpy(working.skinName, entry->fileName, sizeof entry->fileName);
    LoadSkin(index);
  }
};

bool g_open = false;

}  // namespace

void PreferencesRun(TlWindow owner) {
  if (!platform::DisplayIsOpen() || g_open) return;
  g_open = true;
  // Comes before the dialog opens, because Init reads the skin table.
  ListSkins(false);
  PreferencesDialog procedure;
  procedure.working = AppSettings();
  // Ok has put the copy in force already; Cancel and closing drop it.
  const std::string file = HostResourcePath("preferences.ui");
  // The options hold only a pointer to the characters of file, so the string has to outlive this
  // call. The call returns once the dialog has closed, and only then may g_open be cleared.
  platform::RunDialog(owner, {file.c_str(), 107, false}, procedure);
  g_open = false;
}
