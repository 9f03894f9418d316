#include "drivers/common/rar_access.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "drivers/common/rar_library.h"
#include "platform/library.h"
#include "platform/message_box.h"

namespace {

// Where the library is looked for, in order: the program folder is the
// current directory of the player; by plain name the dynamic linker searches.
// The program folder is the current directory for the player; a driver also
// finds the library one folder above itself (Input/ lies in the program
// folder), so tools started elsewhere read archives too.
#if defined(_WIN32)
const char kLibraryName[] = "unrar.dll";
#else
const char kLibraryName[] = "unrar.so";
#endif

struct RarAccess {
  TlModule library = nullptr;
  RarOpenArchiveFn openArchive = nullptr;
  RarCloseArchiveFn closeArchive = nullptr;
  RarReadHeaderFn readHeader = nullptr;
  RarProcessFileFn processFile = nullptr;
  RarSetChangeVolProcFn setChangeVolProc = nullptr;        // looked up, never called
  RarSetProcessDataProcFn setProcessDataProc = nullptr;
  RarSetPasswordFn setPassword = nullptr;                  // looked up, never called

  RarHandle current = nullptr;
  RARHeaderData nameRecord{};
  RARHeaderData sizeRecord{};

  // Extraction: the caller's block, its size as RarMemberSize gave it, and
  // the bytes stored so far.
  unsigned char* destination = nullptr;
  uint32_t capacity = 0;
  uint32_t written = 0;
  bool sizeTaken = false;  // capacity belongs to the current member
};

RarAccess g_rar;

bool LibraryCanBeUsed(TlModule library) {
  g_rar.openArchive = reinterpret_cast<RarOpenArchiveFn>(platform::FindLibraryExport(library, "RAROpenArchive"));
  g_rar.closeArchive = reinterpret_cast<RarCloseArchiveFn>(platform::FindLibraryExport(library, "RARCloseArchive"));
  g_rar.readHeader = reinterpret_cast<RarReadHeaderFn>(platform::FindLibraryExport(library, "RARReadHeader"));
  g_rar.processFile = reinterpret_cast<RarProcessFileFn>(platform::FindLibraryExport(library, "RARProcessFile"));
  g_rar.setChangeVolProc =
      reinterpret_cast<RarSetChangeVolProcFn>(platform::FindLibraryExport(library, "RARSetChangeVolProc"));
  g_rar.setProcessDataProc =
      reinterpret_cast<RarSetProcessDataProcFn>(platform::FindLibraryExport(library, "RARSetProcessDataProc"));
  g_rar.setPassword = reinterpret_cast<RarSetPasswordFn>(platform::FindLibraryExport(library, "RARSetPassword"));
  // Only the entry points we call must exist.
  return g_rar.openArchive && g_rar.closeArchive && g_rar.readHeader && g_rar.processFile &&
         g_rar.setProcessDataProc;
}

int RAR_CALL ReceiveData(unsigned char* data, int size) {
  if (size <= 0) return 1;
  // Data beyond the member's declared size are dropped: the block has no room.
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(size), g_rar.capacity - g_rar.written);
  if (n) std::memcpy(g_rar.destination + g_rar.written, data, n);
  g_rar.written += n;
  return 1;
}

RarHandle Open(const char* path, unsigned int mode, bool* opened) {
  RarClose();
  RAROpenArchiveData data{};
  data.ArcName = const_cast<char*>(path);
  data.OpenMode = mode;
  g_rar.current = g_rar.openArchive(&data);
  *opened = g_rar.current && data.OpenResult == ERAR_SUCCESS;
  return g_rar.current;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int RarBind() {
  if (g_rar.library) return 1;
  TlModule library = nullptr;
  const std::string beside = platform::FolderOfModuleContaining(reinterpret_cast<const void*>(&RarBind));
  const std::string places[] = {std::string("./") + kLibraryName,
                                beside.empty() ? std::string() : beside + "/../" + kLibraryName,
                                kLibraryName};
  for (const std::string& place : places) {
    if (place.empty()) continue;
    library = platform::LoadLibraryFile(place);
    if (!library) continue;
    if (LibraryCanBeUsed(library)) break;
    platform::FreeLibraryModule(library);
    library = nullptr;
  }
  if (!library) {
    platform::ShowMessageBox(nullptr, "Could not load UNRAR.DLL.", "RAR Error",
                             platform::MessageIcon::Warning);
    return 0;
  }
  g_rar.library = library;
  return 1;
}

bool RarNameHasExtension(const char* name, const char* extension) {
  size_t n = std::strlen(name), e = std::strlen(extension);
  if (n < e + 1 || name[n - e - 1] != '.') return false;
  for (size_t i = 0; i < e; ++i)
    if (AsciiLower(name[n - e + i]) != AsciiLower(extension[i])) return false;
  return true;
}

int RarCountMembers(const char* path, const char* extension) {
  if (!g_rar.library) return 0;
  bool opened;
  Open(path, RAR_OM_LIST, &opened);
  if (!opened) {
    RarClose();
    return 0;
  }
  int count = 0;
  for (;;) {
    RARHeaderData local{};
    int r = g_rar.readHeader(g_rar.current, &local);
    if (r == ERAR_END_ARCHIVE) break;
    // A damaged header stops the count like a failed skip does.
    if (r != ERAR_SUCCESS) {
      count = 0;
      break;
    }
    local.FileName[RAR_NAME_SIZE - 1] = '\0';
    if (RarNameHasExtension(local.FileName, extension)) ++count;
    if (g_rar.processFile(g_rar.current, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) {
      count = 0;
      break;
    }
  }
  RarClose();
  return count;
}

int RarOpenForExtract(const char* path) {
  if (!g_rar.library) return 0;
  bool opened;
  Open(path, RAR_OM_EXTRACT, &opened);
  return opened ? 1 : 0;
}

const char* RarNextMemberName() {
  g_rar.sizeTaken = false;
  g_rar.nameRecord.FileName[0] = '\0';
  if (!g_rar.current) return g_rar.nameRecord.FileName;
  if (g_rar.readHeader(g_rar.current, &g_rar.nameRecord) != ERAR_SUCCESS) {
    RarClose();
    g_rar.nameRecord.FileName[0] = '\0';
  }
  g_rar.nameRecord.FileName[RAR_NAME_SIZE - 1] = '\0';
  return g_rar.nameRecord.FileName;
}

uint32_t RarMemberSize() {
  g_rar.sizeTaken = false;
  if (!g_rar.current) return 0;
  if (g_rar.readHeader(g_rar.current, &g_rar.sizeRecord) != ERAR_SUCCESS) {
    RarClose();
    return 0;
  }
  g_rar.capacity = g_rar.sizeRecord.UnpSize;
  g_rar.sizeTaken = true;
  return g_rar.capacity;
}

void RarSkipMember() {
  g_rar.sizeTaken = false;
  if (!g_rar.current) return;
  if (g_rar.processFile(g_rar.current, RAR_SKIP, nullptr, nullptr) != ERAR_SUCCESS) RarClose();
}

int RarExtractMember(void* block) {
  if (!g_rar.current) return 0;
  g_rar.setProcessDataProc(g_rar.current, ReceiveData);
  g_rar.destination = static_cast<unsigned char*>(block);
  // Without a size taken for this member the block's size is unknown: store nothing.
  if (!g_rar.sizeTaken) g_rar.capacity = 0;
  g_rar.written = 0;
  int r = g_rar.processFile(g_rar.current, RAR_TEST, nullptr, nullptr);
  g_rar.destination = nullptr;
  g_rar.sizeTaken = false;
  return r == ERAR_SUCCESS ? 1 : 0;
}

const char* RarFindMember(const char* extension, int nth) {
  if (nth < 1) return nullptr;
  int seen = 0;
  for (;;) {
    const char* name = RarNextMemberName();
    if (!name[0]) return nullptr;
    if (RarNameHasExtension(name, extension) && ++seen == nth) return name;
    RarSkipMember();
  }
}

void RarClose() {
  if (g_rar.current) g_rar.closeArchive(g_rar.current);
  g_rar.current = nullptr;
  g_rar.sizeTaken = false;
}
