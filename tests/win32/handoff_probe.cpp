// Sends the running player's window one WM_COPYDATA as a later copy would,
// or bent in one way, and prints whether the window took it.
//   handoff_probe.exe (good|tag|long|nul|nosender) TEXT
// good: as a later copy sends it; tag: another dwData; long: TEXT padded to
// 1,000 bytes; nul: a NUL inside; nosender: no sender window.
//   handoff_probe.exe start COMMAND-LINE
// starts a program with exactly this command line, as Windows' shell would,
// waits for it and prints its exit status.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  std::string text = argv[2];
  if (mode == "start") {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      std::puts("not started");
      return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit %lu\n", static_cast<unsigned long>(status));
    return 0;
  }
  if (mode == "long") text.resize(1000, 'x');
  if (mode == "nul") text.insert(text.size() / 2, 1, '\0');
  HWND player = FindWindowA("TunelarkPlayerWnd", nullptr);
  if (!player) {
    std::puts("no window");
    return 1;
  }
  HWND sender = mode == "nosender" ? nullptr
                                   : CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                     nullptr, GetModuleHandleA(nullptr), nullptr);
  COPYDATASTRUCT data = {};
  data.dwData = mode == "tag" ? 1 : 0x544C4844;
  data.cbData = DWORD(text.size());
  data.lpData = text.data();
  DWORD_PTR taken = 0;
  if (!SendMessageTimeoutA(player, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                           reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000, &taken)) {
    std::puts("no answer");
    return 1;
  }
  std::puts(taken ? "taken" : "refused");
  return 0;
}
