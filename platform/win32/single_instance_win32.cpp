// One running copy per session on Win32: a named mutex, not owned, that the
// first copy keeps open. A later copy finds the first one's main window by
// its class name, brings it to the front and sends its text in WM_COPYDATA,
// so the text itself crosses, never an address; the first copy takes it only
// from a window of a process of its own user and session.
#include "platform/single_instance.h"

#include "platform/win32/win32_internal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// dwData of a hand-off: the first copy ignores any other WM_COPYDATA.
constexpr ULONG_PTR kHandOffTag = 0x544C4844;
constexpr UINT kHandOffWaitMs = 5000;
// A first copy that is still starting has made its mutex but not yet its
// window; a later copy waits this long for the window to appear.
constexpr DWORD kFindWindowWaitMs = 5000;
constexpr DWORD kFindWindowStepMs = 50;

struct InstanceState {
  HANDLE mutex = nullptr;
  HandOffFn onText = nullptr;
  void* context = nullptr;
  // A text that came before the program listened.
  bool pending = false;
  char pendingText[kHandOffMaxBytes + 1] = {};
  bool refuseAllForTests = false;
};

InstanceState g_instance;

void Note(const char* what) {
  std::fprintf(stderr, "Tunelark Deck: %s\n", what);
  std::fflush(stderr);
}

// The user of a process, as a copy of its token's SID.
bool ProcessUser(HANDLE process, std::vector<unsigned char>* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  bool ok = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(user)) return false;
  sid->assign(static_cast<unsigned char*>(user), static_cast<unsigned char*>(user) + GetLengthSid(user));
  return true;
}

// Whether the window belongs to another process of this user in this session.
bool WindowOfOurUser(HWND window) {
  DWORD pid = 0;
  if (!window || !IsWindow(window) || !GetWindowThreadProcessId(window, &pid) || !pid) return false;
  DWORD ourSession = 0, theirSession = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &ourSession) ||
      !ProcessIdToSessionId(pid, &theirSession) || ourSession != theirSession)
    return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return false;
  std::vector<unsigned char> theirs, ours;
  const bool known = ProcessUser(process, &theirs) && ProcessUser(GetCurrentProcess(), &ours);
  CloseHandle(process);
  return known && theirs.size() == ours.size() && EqualSid(theirs.data(), ours.data());
}

HWND FindRunningWindow(const char* className) {
  for (DWORD waited = 0;; waited += kFindWindowStepMs) {
    HWND window = FindWindowA(className, nullptr);
    if (window || waited >= kFindWindowWaitMs) return window;
    Sleep(kFindWindowStepMs);
  }
}

void BringToFront(HWND window) {
  DWORD pid = 0;
  // This copy was just started by the user, so it may hand the foreground on.
  if (GetWindowThreadProcessId(window, &pid)) AllowSetForegroundWindow(pid);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

// The text to the running window; the answer says whether it was taken.
void HandOff(HWND window, const char* text) {
  const size_t length = strnlen(text, kHandOffMaxBytes + 1);
  if (length > kHandOffMaxBytes) {
    Note("the path is longer than the running copy takes; not handed over");
    return;
  }
  // The running copy checks whose window the text comes from.
  HWND sender = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  COPYDATASTRUCT data = {};
  data.dwData = kHandOffTag;
  data.cbData = DWORD(length);
  data.lpData = const_cast<char*>(text);
  DWORD_PTR taken = 0;
  const bool answered =
      SendMessageTimeoutA(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                          reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          kHandOffWaitMs, &taken) != 0;
  if (sender) DestroyWindow(sender);
  if (!answered)
    Note("the running copy did not answer");
  else if (!taken)
    Note("the running copy refused the path");
}

}  // namespace

namespace win32 {

bool ReceiveHandOff(HWND sender, const COPYDATASTRUCT* data) {
  if (!data || data->dwData != kHandOffTag) return false;
  const size_t length = data->cbData;
  if (length > kHandOffMaxBytes || (length && !data->lpData)) return false;
  // A NUL inside could not have come from a path.
  if (length && std::memchr(data->lpData, '\0', length)) return false;
  if (g_instance.refuseAllForTests || !WindowOfOurUser(sender)) return false;
  char text[kHandOffMaxBytes + 1];
  if (length) std::memcpy(text, data->lpData, length);
  text[length] = '\0';
  if (!g_instance.onText) {
    std::memcpy(g_instance.pendingText, text, length + 1);
    g_instance.pending = true;
    return true;
  }
  g_instance.onText(text, g_instance.context);
  return true;
}

}  // namespace win32

bool HandOffPeerAllowed(UserId peer, UserId self) { return peer == self; }

// Windows users are SIDs, not numbers: any override makes every sender count
// as another user.
void SetHandOffSelfUidForTests(UserId uid) { g_instance.refuseAllForTests = uid != kNoUserId; }

InstanceRole ClaimSingleInstance(const char* name, const char* text) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  const DWORD error = GetLastError();
  if (!mutex) {
    // The name is taken by an object we may not open: no check is possible.
    Note("cannot make the single-instance mutex; running without the single-instance check");
    return InstanceRole::First;
  }
  if (error != ERROR_ALREADY_EXISTS) {
    g_instance.mutex = mutex;
    return InstanceRole::First;
  }
  CloseHandle(mutex);
  HWND window = FindRunningWindow(name);
  if (!window) return InstanceRole::HandedOff;
  if (!WindowOfOurUser(window)) {
    Note("the running copy's window belongs to another user");
    return InstanceRole::HandedOff;
  }
  BringToFront(window);
  if (text && *text) HandOff(window, text);
  return InstanceRole::HandedOff;
}

void ListenForHandOffs(HandOffFn onText, void* context) {
  g_instance.onText = onText;
  g_instance.context = context;
  if (g_instance.pending && onText) {
    g_instance.pending = false;
    onText(g_instance.pendingText, context);
  }
}

void ReleaseSingleInstance() {
  if (g_instance.mutex) CloseHandle(g_instance.mutex);
  g_instance.mutex = nullptr;
  g_instance.onText = nullptr;
  g_instance.context = nullptr;
  g_instance.pending = false;
}

}  // namespace platform
