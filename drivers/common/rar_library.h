// The RAR extraction library as the archive access layer sees it: the two
// records it exchanges, its result codes and the seven entry points, in the
// layouts the library publishes. Our stand-in (standins/unrar) implements
// them; the layer binds them at run time by name.
#pragma once

#include <stddef.h>

#include "plugin_api/common.h"

#ifdef __cplusplus
extern "C" {
#endif

// The library's entry points and callbacks use the Windows API convention.
#if defined(_WIN32)
#define RAR_CALL __stdcall
#else
#define RAR_CALL
#endif

// Results of every entry point that returns an int.
#define ERAR_SUCCESS 0
#define ERAR_END_ARCHIVE 10
#define ERAR_NO_MEMORY 11
#define ERAR_BAD_DATA 12
#define ERAR_BAD_ARCHIVE 13
#define ERAR_UNKNOWN_FORMAT 14
#define ERAR_EOPEN 15
#define ERAR_ECREATE 16
#define ERAR_ECLOSE 17
#define ERAR_EREAD 18
#define ERAR_EWRITE 19
#define ERAR_SMALL_BUF 20
#define ERAR_UNKNOWN 21

// Open modes.
#define RAR_OM_LIST 0
#define RAR_OM_EXTRACT 1

// Operations of RARProcessFile.
#define RAR_SKIP 0
#define RAR_TEST 1
#define RAR_EXTRACT 2

#define RAR_NAME_SIZE 260

// Flags bits of a member header: the dictionary field reads 7 for a folder.
#define RAR_FLAGS_DIRECTORY 0x00E0

typedef struct RARHeaderData {
  char ArcName[RAR_NAME_SIZE];
  char FileName[RAR_NAME_SIZE];  // member name as stored, with its folder part
  unsigned int Flags;
  unsigned int PackSize;
  unsigned int UnpSize;  // unpacked size, low 32 bits
  unsigned int HostOS;
  unsigned int FileCRC;
  unsigned int FileTime;  // MS-DOS date and time
  unsigned int UnpVer;
  unsigned int Method;
  unsigned int FileAttr;
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
} RARHeaderData;

typedef struct RAROpenArchiveData {
  char* ArcName;
  unsigned int OpenMode;    // RAR_OM_LIST or RAR_OM_EXTRACT
  unsigned int OpenResult;  // written by the library, ERAR_SUCCESS or an error
  char* CmtBuf;
  unsigned int CmtBufSize;
  unsigned int CmtSize;
  unsigned int CmtState;
} RAROpenArchiveData;

TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || sizeof(RARHeaderData) == 572,
                 "RARHeaderData is 572 bytes");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || offsetof(RARHeaderData, UnpSize) == 528,
                 "RARHeaderData.UnpSize at 528");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || offsetof(RARHeaderData, CmtBuf) == 556,
                 "RARHeaderData.CmtBuf at 556");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || sizeof(RAROpenArchiveData) == 28,
                 "RAROpenArchiveData is 28 bytes");
TL_LAYOUT_ASSERT(!TL_POINTERS_ARE_32BIT || offsetof(RAROpenArchiveData, OpenResult) == 8,
                 "RAROpenArchiveData.OpenResult at 8");

// An open archive, as the library hands it out; null when the open failed.
typedef void* RarHandle;

// Volume change: return 0 to stop, anything else to go on.
typedef int(RAR_CALL* CHANGEVOLPROC)(char* arcName, int mode);
// Unpacked bytes of the member under test, in order: return 0 to stop,
// anything else to go on.
typedef int(RAR_CALL* PROCESSDATAPROC)(unsigned char* addr, int size);

typedef RarHandle(RAR_CALL* RarOpenArchiveFn)(RAROpenArchiveData* archiveData);
typedef int(RAR_CALL* RarCloseArchiveFn)(RarHandle archive);
typedef int(RAR_CALL* RarReadHeaderFn)(RarHandle archive, RARHeaderData* headerData);
typedef int(RAR_CALL* RarProcessFileFn)(RarHandle archive, int operation, char* destPath,
                                        char* destName);
typedef void(RAR_CALL* RarSetChangeVolProcFn)(RarHandle archive, CHANGEVOLPROC proc);
typedef void(RAR_CALL* RarSetProcessDataProcFn)(RarHandle archive, PROCESSDATAPROC proc);
typedef void(RAR_CALL* RarSetPasswordFn)(RarHandle archive, char* password);

#ifdef __cplusplus
}
#endif
