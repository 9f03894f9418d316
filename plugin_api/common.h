// Conventions shared by every plug-in contract of the player.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define TL_EXTERN_C extern "C"
#else
#define TL_EXTERN_C
#endif

// Marks the one function a plug-in library exports. Plug-ins are built with
// hidden visibility, so this is the only symbol the player can look up.
#if defined(_WIN32)
#define TL_PLUGIN_EXPORT TL_EXTERN_C __declspec(dllexport)
#else
#define TL_PLUGIN_EXPORT TL_EXTERN_C __attribute__((visibility("default")))
#endif

// Every plug-in library answers to this one export name.
#define TL_PLUGIN_EXPORT_NAME "QuorbelPluginInterface"

// A window of the player (its main window or its preferences dialog). On Linux
// it is the GtkWidget* of that window; plug-ins use it only as the owner of
// their own dialogs and message boxes.
typedef void* TlWindow;

// The module handle of a loaded plug-in library (what dlopen returned).
typedef void* TlModule;

// Compile-time layout checks. Records made only of integers and texts have
// the same layout everywhere; records with entry points keep their field
// order, and match the published offsets exactly when pointers are 4 bytes.
#ifdef __cplusplus
#define TL_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TL_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define TL_POINTERS_ARE_32BIT (sizeof(void*) == 4)
