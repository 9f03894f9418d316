// The skin list (the built-in skin and the Skins/*.bmp files under the
// program folder) and loading one of them into the display's skin surface.
#pragma once

#include <cstdint>

#define SKIN_MAX 256

struct SkinEntry {
  int32_t used;
  char displayName[256];  // file name without its extension
  char fileName[256];     // in Skins/; empty for the built-in skin
};

// Entry 0 alone: the built-in skin, "<Default>".
void ClearSkinList();
// Lists the built-in skin and every Skins/*.bmp; with select, loads the
// first entry whose file name is the "SkinName" setting (ignoring case), or
// the built-in skin when none is.
void ListSkins(bool select);
int SkinCount();  // used entries, the built-in one included
const SkinEntry* SkinAt(int index);  // null outside the list

// Loads entry index into a new skin surface. The built-in bitmap stands in,
// silently, for index 0, an entry that is not in the list and a file that
// does not load. Returns the index whose pixels were loaded.
int LoadSkin(int index);
int CurrentSkin();
// Releases the skin surface (before the display, at exit and mode changes).
void ReleaseSkin();

// The built-in bitmap, compiled in by the skin generator.
extern const uint32_t kBuiltinSkinPixels[];
extern const int kBuiltinSkinWidth;
extern const int kBuiltinSkinHeight;
