// The dialogs every input driver shows: a settings dialog of check boxes
// that each own one bit of a settings word, with Cancel, Apply and Ok, and a
// small about box, both through the platform's dialog service. The dialog
// layouts are resources compiled into each driver; controls are named by
// their resource ids.
#pragma once

#include <cstdint>

#include "plugin_api/common.h"

struct ToggleBox {
  const char* builderId;  // the check box's id in the description
  uint32_t bit;           // the bit of the word it ticks
};

struct ToggleDialog {
  // The description in the driver's resources that holds the dialog (where
  // resources are files); the dialog and control ids name the same in every
  // resource form.
  const char* resourcePath;
  const char* dialogId;
  const ToggleBox* boxes;
  int boxCount;
  const char* cancelId;
  const char* applyId;  // disabled until a box is clicked, and again after Apply
  const char* okId;
};

// Runs the dialog modally over a working copy of the settings word `initial`.
// Ok and Apply hand the copy to store(), which puts it in force and saves
// it; Cancel or closing the window drops it. Does nothing without a display.
void RunToggleDialog(TlWindow owner, const ToggleDialog& dialog, uint32_t initial,
                     void (*store)(uint32_t value));

// A modal information box with the driver's name as title.
void ShowDriverAbout(TlWindow owner, const char* title, const char* text);
