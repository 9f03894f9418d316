// Discovery of the input drivers (Input/*.so) and DSP plug-ins (DSP/*.so)
// under the program folder, and their unloading at exit.
#pragma once

#include "plugin_api/input_driver.h"

#define DRIVER_MAX 256

struct DriverSlot {
  char fileName[256];
  TlModule module;
  InputDriverRecord* record;
};

// Loads every Input/*.so; a library that fails to load or lacks the export
// is skipped without a message. Writes moduleHandle and audio into each
// record. Returns the number loaded.
int LoadInputDrivers(const char* programFolder);
int DriverCount();
const DriverSlot* DriverAt(int index);
void UnloadInputDrivers();  // reverse order of loading

// Loads every DSP/*.so into the DSP chain; failures are reported in a
// message box titled "Tunelark Deck" and skipped.
int LoadDspPlugins(const char* programFolder);
void UnloadDspPlugins();  // Shutdown(0) and unload, last loaded first
