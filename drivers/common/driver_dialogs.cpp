#include "drivers/common/driver_dialogs.h"

#include <cstdlib>

#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/message_loop.h"

namespace {

int IdOf(const char* builderId) { return std::atoi(builderId); }

// Each box owns one bit of a working copy of the word; Apply and Ok hand
// the copy on.
class ToggleDialogProcedure : public platform::DialogProcedure {
 public:
  ToggleDialogProcedure(const ToggleDialog& dialog, uint32_t initial, void (*store)(uint32_t))
      : dialog_(dialog), working_(initial), store_(store) {}

  void Init(platform::Dialog& d) override {
    for (int i = 0; i < dialog_.boxCount; ++i)
      d.Check(IdOf(dialog_.boxes[i].builderId), (working_ & dialog_.boxes[i].bit) != 0);
    d.Enable(IdOf(dialog_.applyId), false);
  }

  void Command(platform::Dialog& d, int id) override {
    if (id == IdOf(dialog_.applyId)) {
      Commit();
      d.Enable(id, false);
    } else if (id == IdOf(dialog_.okId)) {
      d.End(kOk);
    } else if (id == IdOf(dialog_.cancelId)) {
      d.End(platform::DIALOG_CLOSED);
    } else {
      for (int i = 0; i < dialog_.boxCount; ++i) {
        if (IdOf(dialog_.boxes[i].builderId) != id) continue;
        working_ ^= dialog_.boxes[i].bit;
        // The box shows the working copy, whatever it was toggled to.
        d.Check(id, (working_ & dialog_.boxes[i].bit) != 0);
        d.Enable(IdOf(dialog_.applyId), true);
      }
    }
  }

  void Commit() {
    if (store_) store_(working_);
  }

  static constexpr int kOk = 1;

 private:
  const ToggleDialog& dialog_;
  uint32_t working_;
  void (*store_)(uint32_t);
};

// The dialog being shown; one at a time. Window thread only.
bool g_open = false;

}  // namespace

void RunToggleDialog(TlWindow owner, const ToggleDialog& dialog, uint32_t initial,
                     void (*store)(uint32_t value)) {
  if (!platform::DisplayIsOpen() || g_open) return;
  g_open = true;
  ToggleDialogProcedure procedure(dialog, initial, store);
  if (platform::RunDialog(owner, {dialog.resourcePath, IdOf(dialog.dialogId), true}, procedure) ==
      ToggleDialogProcedure::kOk)
    procedure.Commit();
  g_open = false;
}

void ShowDriverAbout(TlWindow owner, const char* title, const char* text) {
  if (!platform::DisplayIsOpen()) return;
  platform::ShowMessageBox(owner, text, title, platform::MessageIcon::Information);
}
