// Modal dialogs built from the resources of the module that owns them, run
// by a dialog procedure that acts on the dialog's controls by id.
#pragma once

#include "plugin_api/common.h"

namespace platform {

// Results of RunDialog besides those passed to Dialog::End.
enum : int {
  DIALOG_FAILED = -1,  // no display, or the resource could not be built
  DIALOG_CLOSED = 2,   // the window was closed (the result of Cancel)
};

// The open dialog, as its procedure sees it.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // The dialog's window, the owner of the dialogs and boxes it opens.
  virtual TlWindow Handle() = 0;
  // Setting a check box or option button is no command. Unchecking every
  // option button of a group leaves none checked.
  virtual void Check(int id, bool checked) = 0;
  virtual bool IsChecked(int id) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  // A button's label, a text control's text.
  virtual void SetText(int id, const char* text) = 0;
  // Rows of a list control; text is bytes of a file name, shown as the
  // platform shows file names.
  virtual void ListAdd(int id, const char* text) = 0;
  virtual void ListSelect(int id, int row) = 0;
  virtual int ListSelection(int id) = 0;  // -1 when no row is selected
  // Ends the dialog once the procedure returns; RunDialog returns result.
  virtual void End(int result) = 0;
};

class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  // The controls are made but not yet shown.
  virtual void Init(Dialog& dialog) = 0;
  // A button clicked, a box or option clicked by the user, a list's
  // selection changed or a row double-clicked.
  virtual void Command(Dialog& dialog, int controlId) = 0;
};

struct DialogResource {
  // The resource file of the owning module ("/tunelark/host/preferences.ui")
  // and the dialog's id in it.
  const char* file;
  int dialogId;
  bool centreOnOwner;  // else where the resource places it
};

// Builds the dialog, calls Init, shows it modal to owner (may be null) and
// returns once it has ended.
int RunDialog(TlWindow owner, const DialogResource& resource, DialogProcedure& procedure);

}  // namespace platform
