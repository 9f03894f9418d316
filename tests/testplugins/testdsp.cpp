// A test DSP plug-in. Several libraries are built from this one file; the
// compile definitions choose what each one is:
//   TESTDSP_NAME      its name in the log
//   TESTDSP_ORDER     its order key
//   TESTDSP_ACTION    0: leaves the block alone, 1: halves the byte count,
//                     2: sets the byte count to 0
//   TESTDSP_ENABLED   its enabled word at load (default 1)
//   TESTDSP_DIALOGS   has Configure and About
//   TESTDSP_TOGGLE    has ToggleEnabled
//   TESTDSP_NO_NEWSONG  leaves NewSong null
//   TESTDSP_NO_EXPORT   exports nothing at all
//
// Log (file named by TUNELARK_TESTDSP_LOG), one line per call except
// Process, which logs its first call and the first call after each
// ToggleEnabled, so an audio thread does not fill the log:
//   Process <name> | NewSong <name> | Shutdown <name> | Configure <name> |
//   About <name> | ToggleEnabled <name> enabled=<0|1>
#include <atomic>
#include <string>

#include "plugin_api/dsp_plugin.h"
#include "tests/testplugins/testlog.h"

#ifndef TESTDSP_NAME
#error "TESTDSP_NAME names the plug-in"
#endif
#ifndef TESTDSP_ORDER
#error "TESTDSP_ORDER is its order key"
#endif
#ifndef TESTDSP_ACTION
#define TESTDSP_ACTION 0
#endif
#ifndef TESTDSP_ENABLED
#define TESTDSP_ENABLED 1
#endif

namespace {

void Log(const char* what) {
  testlog::Append("TUNELARK_TESTDSP_LOG", std::string(what) + " " + TESTDSP_NAME);
}

std::atomic<int> g_logNextProcess{1};

int Process(void*, int* byteCount, int, int) {
  if (g_logNextProcess.exchange(0)) Log("Process");
#if TESTDSP_ACTION == 1
  *byteCount /= 2;
#elif TESTDSP_ACTION == 2
  *byteCount = 0;
#else
  (void)byteCount;
#endif
  return 1;
}

int Shutdown(int) {
  Log("Shutdown");
  return 1;
}

[[maybe_unused]] int NewSong(TlWindow) {
  Log("NewSong");
  return 1;
}

[[maybe_unused]] int Configure(TlWindow) {
  Log("Configure");
  return 1;
}

[[maybe_unused]] int About(TlWindow) {
  Log("About");
  return 1;
}

[[maybe_unused]] DspPluginRecord g_record = {
    .Process = Process,
    .Shutdown = Shutdown,
#ifdef TESTDSP_DIALOGS
    .Configure = Configure,
    .About = About,
#else
    .Configure = nullptr,
    .About = nullptr,
#endif
    .ToggleEnabled = nullptr,
    .moduleHandle = nullptr,
    .order = TESTDSP_ORDER,
    .enabled = TESTDSP_ENABLED,
#ifdef TESTDSP_NO_NEWSONG
    .NewSong = nullptr,
#else
    .NewSong = NewSong,
#endif
};

// The audio thread reads enabled while this runs on the window thread.
[[maybe_unused]] int ToggleEnabled(TlWindow) {
  std::atomic_ref<int32_t> enabled(g_record.enabled);
  int32_t now = enabled.load() ? 0 : 1;
  enabled.store(now);
  g_logNextProcess.store(1);
  testlog::Append("TUNELARK_TESTDSP_LOG", std::string("ToggleEnabled ") + TESTDSP_NAME +
                                              " enabled=" + std::to_string(now));
  return 1;
}

}  // namespace

#ifndef TESTDSP_NO_EXPORT
TL_PLUGIN_EXPORT DspPluginRecord* QuorbelPluginInterface(void) {
#ifdef TESTDSP_TOGGLE
  g_record.ToggleEnabled = ToggleEnabled;
#endif
  return &g_record;
}
#endif
