// One running copy per user. The first copy listens for later ones; a later
// copy hands it its path text (maybe empty: then the first copy only comes to
// the front) and exits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Hand-offs longer than this are refused (the program's file-name buffer).
constexpr size_t kHandOffMaxBytes = 999;

enum class InstanceRole {
  First,      // this copy runs; call ListenForHandOffs once the main loop exists
  HandedOff,  // another copy runs and has the text; exit 0
};

// name is the socket's name ("TunelarkPlayerWnd").
InstanceRole ClaimSingleInstance(const char* name, const char* text);

// First copy: every hand-off from a process of the same user reaches onText
// from the message loop; an empty text means "come to the front".
using HandOffFn = void (*)(const char* text, void* context);
void ListenForHandOffs(HandOffFn onText, void* context);

// Closes and removes the socket (at exit).
void ReleaseSingleInstance();

// A user's number, as the system gives it.
using UserId = uint32_t;
constexpr UserId kNoUserId = UserId(-1);

// The rule applied to every peer: only our own user may hand us a path.
bool HandOffPeerAllowed(UserId peer, UserId self);

// Tests only: make the listener take this user for its own (kNoUserId undoes
// it), so a peer of the same real user counts as someone else.
void SetHandOffSelfUidForTests(UserId uid);

}  // namespace platform
