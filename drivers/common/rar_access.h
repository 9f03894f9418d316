// Archive access shared by the drivers that read RAR archives of modules
// (.rgm, .rsn). Each driver compiles in its own copy; a copy works on one
// archive at a time, its current archive, and is used from the window thread
// only.
//
// The RAR library is loaded at run time as "unrar.so", first from the current
// directory (the program folder, where the player runs), then through the
// dynamic linker's own search (LD_LIBRARY_PATH), and is never unloaded.
#pragma once

#include <cstdint>

// Loads the library and its entry points. 0 after telling the user
// "Could not load UNRAR.DLL."; also when it lacks an entry point we call.
int RarBind();

// Members whose names end in '.' and extension ("gym"), compared without
// regard to case. 0 when the archive cannot be opened or walked. Leaves no
// current archive.
int RarCountMembers(const char* path, const char* extension);

// Opens path for extraction as the current archive; 1 on success. After a
// failure the caller still calls RarClose.
int RarOpenForExtract(const char* path);

// Name of the next member, as stored (with its folder part). An empty name
// means there is no next member: the end of the archive, a damaged header or
// no current archive. The archive is then closed, so a walk must stop there.
const char* RarNextMemberName();

// Unpacked size of the member RarNextMemberName just found (0 when there is
// none). The block for RarExtractMember must hold this many bytes.
uint32_t RarMemberSize();

// Passes over the current member; a failure closes the archive.
void RarSkipMember();

// Unpacks the current member into block, which holds the size RarMemberSize
// returned for it: never more is written, whatever the archive's data say.
// 1 on success, 0 on failure or with no current archive.
int RarExtractMember(void* block);

// Closes the current archive, if any.
void RarClose();

// The name test of RarCountMembers.
bool RarNameHasExtension(const char* name, const char* extension);

// Walks on to the nth member (from 1) whose name ends in '.' and extension,
// passing the others with RarSkipMember. Returns its name as
// RarNextMemberName gave it, ready for RarMemberSize; null when nth is below
// 1 or the walk ends first (the end of the archive or a damaged header, and
// the layer has then closed it).
const char* RarFindMember(const char* extension, int nth);
