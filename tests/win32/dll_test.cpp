// The two libraries of the program folder as a Windows program meets them:
// loaded by file name, entry points found by their plain names, nothing
// else exported, and each doing its work from inside the DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/common/rar_library.h"
#include "standins/snesapu/snesapu.h"
#include "tests/common/test_support.h"
#include "tools/rarwriter/rar_writer.h"

namespace {

// Loads the two DLLs from the deck folder, looks up their functions by name and calls them through
// pointers. The sound DLL plays a snapshot and must match, byte for byte, the same functions
// linked into the test. The archive DLL is driven through open, callback set-up, a header and
// process loop, and close, while its callback gathers each member's bytes in g_data. A failed load
// or lookup gives null, which the tests check before calling anything.
HMODULE Load(const char* file) {
  return LoadLibraryA((std::string(TUNELARK_DECK_DIR) + "/" + file).c_str());
}

// The cast checks nothing: Fn must match the real signature and calling convention of the export.
// The step through void* lets one function pointer type become another without a compiler warning.
template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// ---- SNESAPU.DLL -----------------------------------------------------------

struct Apu {
  // Taking the types from the header's declarations lets the same struct hold either the DLL's
  // functions or the linked ones.
  decltype(&GetAPUData) getData;
  decltype(&ResetAPU) reset;
  decltype(&FixAPU) fix;
  decltype(&EmuAPU) emu;
};

// Two seconds of a snapshot through one copy of the library.
std::vector<uint8_t> Play(const Apu& apu, const std::vector<uint8_t>& spc) {
  uint8_t *ram, *extra, *dsp;
  // The library hands out pointers to its own memory, so the copies below load the snapshot
  // straight into it; null skips a value that is not wanted. The last block ends at 0x101C0 + 64 =
  // 0x10200, the least size spc may have.
  apu.getData(&ram, &extra, nullptr, nullptr, &dsp, nullptr, nullptr, nullptr);
  apu.reset(35);
  std::memcpy(ram, &spc[0x100], 65536);
  std::memcpy(dsp, &spc[0x10100], 128);
  std::memcpy(extra, &spc[0x101C0], 64);
  // The program counter is stored low byte first: 0x34, 0x12 gives 0x1234. The bytes at 0x29 and
  // 0x28 are passed in swapped order on purpose, as Y comes before X in the call.
  apu.fix(uint16_t(spc[0x25] | spc[0x26] << 8), spc[0x27], spc[0x29], spc[0x28], spc[0x2A],
          spc[0x2B]);
  std::vector<uint8_t> out(44100 * 2 * 4);
  // 735 samples are 1/60 second, so 120 calls of 2940 bytes fill the 352800 bytes exactly and the
  // last one does not run past the end.
  for (size_t at = 0; at < out.size(); at += 735 * 4) apu.emu(&out[at], 735, 1);
  return out;
}

TEST(SnesapuDll, ExportsTheFiveEntryPointsAndPlaysLikeTheLibraryItIsBuiltFrom) {
  HMODULE dll = Load("SNESAPU.DLL");
  ASSERT_NE(dll, nullptr) << "LoadLibrary error " << GetLastError();
  Apu fromDll{Entry<decltype(&GetAPUData)>(dll, "GetAPUData"),
              Entry<decltype(&ResetAPU)>(dll, "ResetAPU"), Entry<decltype(&FixAPU)>(dll, "FixAPU"),
              Entry<decltype(&EmuAPU)>(dll, "EmuAPU")};
  ASSERT_TRUE(fromDll.getData && fromDll.reset && fromDll.fix && fromDll.emu);
  EXPECT_NE(GetProcAddress(dll, "SetAPULength"), nullptr);
  // Not decorated, and the inside of the library stays inside.
  EXPECT_EQ(GetProcAddress(dll, "_GetAPUData"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_ZN3apu6DspRunEPsj"), nullptr);

  TL_REQUIRE_FIXTURE("spc/gtme.spc");
  const std::vector<uint8_t> spc = testsupport::ReadFile(testsupport::FixturePath("spc/gtme.spc"));
  ASSERT_GE(spc.size(), 0x10200u);
  const std::vector<uint8_t> dllSound = Play(fromDll, spc);
  const std::vector<uint8_t> ownSound = Play({GetAPUData, ResetAPU, FixAPU, EmuAPU}, spc);
  EXPECT_EQ(dllSound, ownSound);
  EXPECT_NE(dllSound, std::vector<uint8_t>(dllSound.size()));  // it is not silence
  FreeLibrary(dll);
}

// ---- unrar.dll -------------------------------------------------------------

std::vector<uint8_t> g_data;

// The callback gets no context pointer, hence the global. It appends because a member may arrive
// in several pieces, and returns 1 to let the library go on.
int RAR_CALL Collect(unsigned char* data, int size) {
  g_data.insert(g_data.end(), data, data + size);
  return 1;
}

struct Unrar {
  // Members are initialised in the order they are declared, so dll must stay ahead of the pointers
  // looked up in it.
  HMODULE dll = Load("unrar.dll");
  RarOpenArchiveFn open = Entry<RarOpenArchiveFn>(dll, "RAROpenArchive");
  RarCloseArchiveFn close = Entry<RarCloseArchiveFn>(dll, "RARCloseArchive");
  RarReadHeaderFn read = Entry<RarReadHeaderFn>(dll, "RARReadHeader");
  RarProcessFileFn process = Entry<RarProcessFileFn>(dll, "RARProcessFile");
  RarSetProcessDataProcFn setData = Entry<RarSetProcessDataProcFn>(dll, "RARSetProcessDataProc");

  // Every member's name and (tested) data, or the first failing result.
  int ReadAll(const std::string& path, std::vector<std::pair<std::string, std::vector<uint8_t>>>* out) {
    RAROpenArchiveData data{};
    std::string name = path;
    data.ArcName = name.data();
    data.OpenMode = RAR_OM_EXTRACT;
    RarHandle h = open(&data);
    if (!h) return int(data.OpenResult);
    setData(h, Collect);
    RARHeaderData header{};
    int r;
    while ((r = read(h, &header)) == ERAR_SUCCESS) {
      g_data.clear();
      // RAR_TEST unpacks the member and passes its data to Collect without writing a file. On
      // failure the break keeps the code in r for the return, and members read earlier stay in
      // out.
      if ((r = process(h, RAR_TEST, nullptr, nullptr)) != ERAR_SUCCESS) break;
      out->emplace_back(header.FileName, g_data);
    }
    close(h);
    return r == ERAR_END_ARCHIVE ? ERAR_SUCCESS : r;
  }
};

TEST(UnrarDll, ReadsTheMembersOfAnArchiveByName) {
  Unrar lib;
  ASSERT_NE(lib.dll, nullptr) << "LoadLibrary error " << GetLastError();
  ASSERT_TRUE(lib.open && lib.close && lib.read && lib.process && lib.setData);
  std::vector<uint8_t> big(100000);
  // The i / 509 term shifts the pattern by one every 509 bytes, so it does not simply repeat every
  // 256 and a misplaced block shows up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + i / 509);
  const std::string path = testsupport::TempDir() + "/two.rgm";
  ASSERT_EQ(rarwriter::WriteArchiveFile(path, {{"songs/a.gym", {'a', '\r', '\n', 26}, {}},
                                               {"big.bin", big, {}}}),
            "");
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  ASSERT_EQ(lib.ReadAll(path, &members), ERAR_SUCCESS);
  ASSERT_EQ(members.size(), 2u);
  // The folder part as the library gives it on Linux too (libarchive's '/').
  EXPECT_EQ(members[0].first, "songs/a.gym");
  // Bytes as they are: no text-mode translation of line ends or ^Z.
  EXPECT_EQ(members[0].second, (std::vector<uint8_t>{'a', '\r', '\n', 26}));
  EXPECT_EQ(members[1].first, "big.bin");
  EXPECT_EQ(members[1].second, big);
}

TEST(UnrarDll, DecodesCompressedAndSolidArchives) {
  Unrar lib;
  ASSERT_NE(lib.open, nullptr);
  for (const char* file : {"rar/compress_normal.rar", "rar/compress_best.rar", "rar/solid.rar"}) {
    TL_REQUIRE_FIXTURE(file);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    EXPECT_EQ(lib.ReadAll(testsupport::FixturePath(file), &members), ERAR_SUCCESS) << file;
    // An archive that ended at once would also count as success, so at least one member is
    // required.
    EXPECT_FALSE(members.empty()) << file;
  }
}

}  // namespace
