/*
 * Finds the plug-in libraries under the program folder and keeps those whose interface is
 * complete. Both loaders open a library, call its exported function for a record, and free the
 * library again if required functions are lacking. Input drivers stay in a table here, in the
 * order of loading, while DSP plug-ins are handed to the DSP chain. A record's functions live in
 * its library, so the record must not be used after unloading.
 */
#include "host/plugins.h"

#include <cstdio>
#include <string>

#include "host/dsp_chain.h"
#include "host/wave_out.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/message_box.h"

namespace {

// Only slots 0 to g_driverCount - 1 hold loaded drivers.
DriverSlot g_drivers[DRIVER_MAX];
int g_driverCount = 0;

void CopyName(char (&dst)[256], const std::string& name) {
  std::snprintf(dst, sizeof dst, "%s", name.c_str());
}

// The player calls these without looking first; a record that lacks one
// would crash it on the first file.
bool HasRequiredEntries(const InputDriverRecord* r) {
  return r && r->AddToPlaylist && r->Play && r->Stop && r->GetInfoText;
}

}  // namespace

int LoadInputDrivers(const char* programFolder) {
  g_driverCount = 0;
  const std::string folder = std::string(programFolder) + platform::kPathSeparator + "Input";
  for (const std::string& name : platform::ListFiles(folder, platform::kLibraryExtension)) {
    if (g_driverCount == DRIVER_MAX) break;  // the table is full: the rest stay unloaded
    // The count rises only on success, so the slot of a refused library is filled again by the
    // next candidate.
    DriverSlot& slot = g_drivers[g_driverCount];
    CopyName(slot.fileName, name);
    TlModule module = platform::LoadLibraryFile(folder + platform::kPathSeparator + name);
    if (!module) continue;
    auto entry = reinterpret_cast<InputDriverInterfaceFn>(
        platform::FindLibraryExport(module, TL_PLUGIN_EXPORT_NAME));
    // A missing export gives a null record, which is refused in the same way as an incomplete one.
    InputDriverRecord* record = entry ? entry() : nullptr;
    if (!HasRequiredEntries(record)) {
      platform::FreeLibraryModule(module);
      continue;
    }
    record->moduleHandle = module;
    // The audio services are in place before the count goes up and DriverAt can hand out the slot.
    record->audio = WaveServices();
    slot.module = module;
    slot.record = record;
    ++g_driverCount;
  }
  return g_driverCount;
}

int DriverCount() { return g_driverCount; }

const DriverSlot* DriverAt(int index) {
  // Gives null for an index outside the loaded drivers, so a caller can pass a list selection
  // without checking it first.
  return index >= 0 && index < g_driverCount ? &g_drivers[index] : nullptr;
}

void UnloadInputDrivers() {
  while (g_driverCount > 0) {
    // The count drops first, so DriverAt no longer gives out this slot while its library is being
    // freed.
    DriverSlot& slot = g_drivers[--g_driverCount];
    platform::FreeLibraryModule(slot.module);
    slot = DriverSlot{};
  }
}

int LoadDspPlugins(const char* programFolder) {
  DspClearPlugins();
  const std::string folder = std::string(programFolder) + platform::kPathSeparator + "DSP";
  for (const std::string& name : platform::ListFiles(folder, platform::kLibraryExtension)) {
    if (DspPluginCount() == DSP_MAX_PLUGINS) break;
    char text[400];
    TlModule module = platform::LoadLibraryFile(folder + platform::kPathSeparator + name);
    if (!module) {
      std::snprintf(text, sizeof text, "Could not open %s", name.c_str());
      platform::ShowMessageBox(nullptr, text, "Tunelark Deck", platform::MessageIcon::Information);
      continue;
    }
    auto entry = reinterpret_cast<DspPluginInterfaceFn>(
        platform::FindLibraryExport(module, TL_PLUGIN_EXPORT_NAME));
    DspPluginRecord* record = entry ? entry() : nullptr;
    // Process and Shutdown are called unchecked, so a record without them
    // counts as no interface.
    if (!record || !record->Process || !record->Shutdown) {
      std::snprintf(text, sizeof text, "Could not find interface for %s", name.c_str());
      platform::ShowMessageBox(nullptr, text, "Tunelark Deck", platform::MessageIcon::Information);
      platform::FreeLibraryModule(module);
      continue;
    }
    record->moduleHandle = module;
    DspAddPlugin(record, module, name.c_str());
  }
  return DspPluginCount();
}

void UnloadDspPlugins() {
  for (int i = DspPluginCount() - 1; i >= 0; --i) {
    const DspSlot* slot = DspPluginAt(i);
    // Shutdown has to run before the library is freed, because its code lies in that library.
    slot->record->Shutdown(0);
    platform::FreeLibraryModule(slot->module);
  }
  // The loop still reads the chain's slots, so they are cleared last.
  DspClearPlugins();
}
