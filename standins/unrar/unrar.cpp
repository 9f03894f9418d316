// The RAR extraction library for Linux: the seven entry points the drivers
// bind by name, reading archives through libarchive. Each handle owns its
// libarchive reader; nothing is shared between handles.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "drivers/common/rar_library.h"

#define RAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kChunkSize = 64 * 1024;

struct RarArchive {
  archive* reader = nullptr;
  int fd = -1;  // ours: libarchive reads it but leaves closing to us
  bool extractMode = false;
  std::string arcName;
  // libarchive has moved to a header that no RARReadHeader has handed out yet.
  bool lookahead = false;
  int lookaheadResult = ERAR_SUCCESS;
  // A header was handed out and its member is not processed yet: reading
  // again yields the same header.
  bool headerPending = false;
  bool atEnd = false;
  bool broken = false;  // libarchive gave up; every later call fails
  RARHeaderData header{};
  la_int64_t unpackedSize = -1;  // of the pending member, -1 when unknown
  PROCESSDATAPROC processData = nullptr;
  CHANGEVOLPROC changeVolume = nullptr;  // kept, never called: one volume only
  std::vector<unsigned char> chunk;
};

// Names come out of libarchive converted to the current locale's character
// set; a UTF-8 locale for this thread alone makes them UTF-8 whatever the
// program's locale is, without touching the process-wide one. On Windows the
// entry points hand out names in the ANSI code page, which is what
// libarchive gives there: nothing to switch.
#if defined(_WIN32)
struct Utf8Names {
  Utf8Names() {}  // user-provided: a guard, not an unused variable
};
#else
struct Utf8Names {
  locale_t previous = nullptr;
  Utf8Names() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8) previous = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous) uselocale(previous);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
};
#endif

// Copies text into a fixed field, cut at a character boundary.
void CopyName(char (&field)[RAR_NAME_SIZE], const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= RAR_NAME_SIZE) {
    n = RAR_NAME_SIZE - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

unsigned int DosTime(time_t t) {
  std::tm tm{};
#if defined(_WIN32)
  const bool converted = localtime_s(&tm, &t) == 0;
#else
  const bool converted = localtime_r(&t, &tm) != nullptr;
#endif
  if (!converted || tm.tm_year < 80 || tm.tm_year > 207) return 0;
  return (static_cast<unsigned>(tm.tm_year - 80) << 25) | (static_cast<unsigned>(tm.tm_mon + 1) << 21) |
         (static_cast<unsigned>(tm.tm_mday) << 16) | (static_cast<unsigned>(tm.tm_hour) << 11) |
         (static_cast<unsigned>(tm.tm_min) << 5) | static_cast<unsigned>(tm.tm_sec / 2);
}

void FillHeader(RarArchive* a, archive_entry* entry) {
  RARHeaderData& h = a->header;
  std::memset(&h, 0, sizeof h);
  CopyName(h.ArcName, a->arcName.c_str());
  const char* name = archive_entry_pathname(entry);
  if (!name) name = archive_entry_pathname_utf8(entry);
  CopyName(h.FileName, name);
  const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
  la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  a->unpackedSize = directory ? 0 : size;
  if (size < 0 || directory) size = 0;
  h.UnpSize = static_cast<unsigned int>(size);
  h.Flags = directory ? RAR_FLAGS_DIRECTORY : 0;
  h.FileAttr = directory ? 0x10 : 0x20;
  h.FileTime = DosTime(archive_entry_mtime(entry));
}

// Moves libarchive to the next header and notes what it found.
void Advance(RarArchive* a) {
  archive_entry* entry = nullptr;
  int r;
  {
    Utf8Names utf8;
    r = archive_read_next_header(a->reader, &entry);
    if (r == ARCHIVE_OK || r == ARCHIVE_WARN) FillHeader(a, entry);
  }
  a->lookahead = true;
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
    a->lookaheadResult = ERAR_SUCCESS;
  } else if (r == ARCHIVE_EOF) {
    a->lookaheadResult = ERAR_END_ARCHIVE;
  } else {
    a->lookaheadResult = ERAR_BAD_DATA;
    a->broken = true;
  }
}

void Release(RarArchive* a) {
  if (a->reader) archive_read_free(a->reader);
  if (a->fd >= 0) close(a->fd);
  delete a;
}

// Hands the member's bytes to the callback in order. Data that do not add up
// to the size in the member's header are bad data, as a CRC error would be.
int TestMember(RarArchive* a) {
  if (a->chunk.empty()) a->chunk.resize(kChunkSize);
  la_int64_t total = 0;
  for (;;) {
    la_ssize_t n;
    {
      Utf8Names utf8;
      n = archive_read_data(a->reader, a->chunk.data(), a->chunk.size());
    }
    if (n == 0)
      return (a->unpackedSize < 0 || total == a->unpackedSize) ? ERAR_SUCCESS : ERAR_BAD_DATA;
    if (n < 0) {
      if (n == ARCHIVE_FATAL) a->broken = true;
      return archive_errno(a->reader) == ENOMEM ? ERAR_NO_MEMORY : ERAR_BAD_DATA;
    }
    total += n;
    if (a->processData && a->processData(a->chunk.data(), static_cast<int>(n)) == 0)
      return ERAR_UNKNOWN;  // the caller stopped the test
  }
}

}  // namespace

RAR_EXPORT RarHandle RAR_CALL RAROpenArchive(RAROpenArchiveData* data) {
  if (!data) return nullptr;
  data->CmtSize = 0;
  data->CmtState = 0;  // comments are not read
  if (!data->ArcName) {
    data->OpenResult = ERAR_EOPEN;
    return nullptr;
  }
  RarArchive* a = new (std::nothrow) RarArchive;
  if (!a || !(a->reader = archive_read_new())) {
    if (a) Release(a);
    data->OpenResult = ERAR_NO_MEMORY;
    return nullptr;
  }
  a->extractMode = data->OpenMode == RAR_OM_EXTRACT;
  a->arcName = data->ArcName;
  archive_read_support_format_rar(a->reader);
  archive_read_support_format_rar5(a->reader);
#if defined(_WIN32)
  // Binary, or the C runtime would translate line ends and stop at ^Z.
  a->fd = open(data->ArcName, O_RDONLY | O_BINARY | O_NOINHERIT);
#else
  a->fd = open(data->ArcName, O_RDONLY | O_CLOEXEC);
#endif
  if (a->fd < 0) {
    data->OpenResult = ERAR_EOPEN;
    Release(a);
    return nullptr;
  }
  int r;
  {
    Utf8Names utf8;
    r = archive_read_open_fd(a->reader, a->fd, 64 * 1024);
  }
  if (r != ARCHIVE_OK) {
    data->OpenResult = ERAR_BAD_ARCHIVE;  // not a RAR archive, or unreadable
    Release(a);
    return nullptr;
  }
  // The archive header is read with the first member header: read it now so
  // that a damaged archive fails here, as an archive that cannot be opened.
  Advance(a);
  if (a->broken) {
    data->OpenResult = ERAR_BAD_ARCHIVE;
    Release(a);
    return nullptr;
  }
  data->OpenResult = ERAR_SUCCESS;
  return a;
}

RAR_EXPORT int RAR_CALL RARCloseArchive(RarHandle handle) {
  if (!handle) return ERAR_ECLOSE;
  Release(static_cast<RarArchive*>(handle));
  return ERAR_SUCCESS;
}

RAR_EXPORT int RAR_CALL RARReadHeader(RarHandle handle, RARHeaderData* out) {
  RarArchive* a = static_cast<RarArchive*>(handle);
  if (!a || !out) return ERAR_UNKNOWN;
  if (a->broken) return ERAR_BAD_DATA;
  if (!a->headerPending) {
    if (a->atEnd) return ERAR_END_ARCHIVE;
    if (!a->lookahead) Advance(a);
    a->lookahead = false;
    if (a->lookaheadResult == ERAR_END_ARCHIVE) a->atEnd = true;
    if (a->lookaheadResult != ERAR_SUCCESS) return a->lookaheadResult;
    a->headerPending = true;
  }
  // The caller's comment buffer fields stay as they were: no comments here.
  char* cmtBuf = out->CmtBuf;
  unsigned int cmtBufSize = out->CmtBufSize;
  *out = a->header;
  out->CmtBuf = cmtBuf;
  out->CmtBufSize = cmtBufSize;
  return ERAR_SUCCESS;
}

RAR_EXPORT int RAR_CALL RARProcessFile(RarHandle handle, int operation, char* destPath,
                                       char* destName) {
  (void)destPath;
  (void)destName;
  RarArchive* a = static_cast<RarArchive*>(handle);
  if (!a) return ERAR_UNKNOWN;
  if (a->broken) return ERAR_BAD_DATA;
  if (!a->headerPending) return a->atEnd ? ERAR_END_ARCHIVE : ERAR_UNKNOWN;
  a->headerPending = false;
  if (operation == RAR_TEST && a->extractMode) return TestMember(a);
  if (operation == RAR_EXTRACT && a->extractMode) {
    // This library never writes files: the drivers only test into memory.
    return ERAR_ECREATE;
  }
  // Skipping, and every operation of an archive opened for listing.
  int r;
  {
    Utf8Names utf8;
    r = archive_read_data_skip(a->reader);
  }
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) return ERAR_SUCCESS;
  if (r == ARCHIVE_FATAL) a->broken = true;
  return ERAR_BAD_DATA;
}

RAR_EXPORT void RAR_CALL RARSetChangeVolProc(RarHandle handle, CHANGEVOLPROC proc) {
  if (handle) static_cast<RarArchive*>(handle)->changeVolume = proc;
}

RAR_EXPORT void RAR_CALL RARSetProcessDataProc(RarHandle handle, PROCESSDATAPROC proc) {
  if (handle) static_cast<RarArchive*>(handle)->processData = proc;
}

RAR_EXPORT void RAR_CALL RARSetPassword(RarHandle handle, char* password) {
  // Encrypted members are not supported; a password changes nothing.
  (void)handle;
  (void)password;
}
