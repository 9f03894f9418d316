// GbCpu: results, flags and cycles per opcode, the run loop's ways of ending,
// and the memory map of the bus handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "drivers/gbs/gb_cpu.h"
#include "drivers/gbs/gb_sound.h"

namespace {

// Expected flags are written with the core's own FLAG_ constants, because the flag byte a program
// sees may be laid out differently. The byte it sees shows only in the PUSH AF and POP AF cases: N
// is pushed as 0x40, and a popped 0x3F sets H and C.
constexpr uint8_t Z = FLAG_Z, N = FLAG_N, H = FLAG_H, C = FLAG_C;
// Test programs start here, clear of the RST targets and of the call stub at 0x0100. A CALL from
// here pushes 0x0203, which is why 0x02 and 0x03 turn up in the stack expectations.
constexpr uint16_t CODE = 0x0200;
// Ends CpuExecute at no cost, keeps the unused cycles and leaves PC one past itself. Each test
// program that should stop by itself needs one where its flow arrives.
constexpr uint8_t EXIT = 0xFD;

// Whatever a case leaves out is still compared, with the default given here: an omitted register
// must end as 0 and an omitted SP as 0xD000. A RET case therefore starts with SP at 0xCFFE and
// names no SP afterwards.
struct Regs {
  uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  uint16_t sp = 0xD000;
  uint8_t status = 0;
};

using Pokes = std::vector<std::pair<uint16_t, uint8_t>>;

// One run of the core: code placed at CODE, the registers before and after, and the memory it
// needs or changes.
struct OpCase {
  const char* name;
  std::vector<uint8_t> code;
  Regs before;
  Regs after;
  // The sum over all instructions in code, without the exit opcode: PUSH BC then POP DE is 16 + 12
  // = 28.
  int32_t cycles;
  // Since 0 stands for no jump, a case cannot expect a landing at address 0.
  uint16_t landing = 0;  // where a jump goes; 0: falls through
  // Written after the code is placed, so an address inside the program would replace its bytes.
  Pokes memBefore = {};
  // Only the addresses listed are checked; a stray write elsewhere goes unnoticed.
  Pokes memAfter = {};
  // Added to the RST target: RST 38 with base 0x0400 lands at 0x0438.
  uint16_t restartBase = 0;
};

// GoogleTest prints a failing parameter through this operator; without it the output would be a
// dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const OpCase& c) { return os << c.name; }

// The CPU and sound cores keep their state outside any object, so this fixture connects them to
// its own memory before each test and disconnects them afterwards. A test usually calls Place for
// the program, Load for the registers, CpuExecute, and then reads the outcome through Context and
// mem.
class GbCpuTest : public ::testing::Test {
 protected:
  // The full 64 KB, so any 16-bit address is a valid index. A new fixture object per test means it
  // starts as zeros.
  std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
  // One range spans the whole address space, so the bus handler's own memory map is under test.
  // The second entry marks the end of the list and must stay last.
  MemoryHandlerRange reads[2] = {{0x0000, 0xFFFF, {.read = BusReadHandler}},
                                 {MEMORY_HANDLER_END, 0, {.read = nullptr}}};
  MemoryHandlerRange writes[2] = {{0x0000, 0xFFFF, {.write = BusWriteHandler}},
                                  {MEMORY_HANDLER_END, 0, {.write = nullptr}}};

  // CpuReset can come after Attach because it keeps the memory base, which
  // ResetSetsPcSpAndClearsRegisters checks.
  void SetUp() override {
    SoundSetMemory(mem.data());
    SoundReset();
    CpuSetModuleImage(nullptr, 0, 0);
    Attach(0);
    CpuReset();
  }
  // The cores hold raw pointers into the fixture's members, which are destroyed right after this.
  // An empty context and null memory keep the next test from starting with dangling ones.
  void TearDown() override {
    CpuSetModuleImage(nullptr, 0, 0);
    SoundSetMemory(nullptr);
    CpuContext none{};
    CpuSetContext(&none);
  }

  // Reads the context before changing it, so registers survive and a test can attach again just to
  // set another restart base.
  void Attach(uint16_t restartBase) {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    ctx.memoryBase = mem.data();
    ctx.readHandlers = reads;
    ctx.writeHandlers = writes;
    ctx.restartBase = restartBase;
    CpuSetContext(&ctx);
  }

  // Replaces registers, PC and status but keeps the memory base, handlers and restart base from
  // Attach. Writing status also clears a halt left by an earlier run, which the tests that loop
  // over several programs need.
  void Load(const Regs& r, uint16_t pc) {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    ctx.af = r.a << 8 | r.f;
    ctx.bc = r.b << 8 | r.c;
    ctx.de = r.d << 8 | r.e;
    ctx.hl = r.h << 8 | r.l;
    ctx.sp = r.sp;
    ctx.pc = pc;
    ctx.status = r.status;
    CpuSetContext(&ctx);
  }

  // Returns a copy: a change to it reaches the CPU only through CpuSetContext, and it must be
  // taken again after each run.
  static CpuContext Context() {
    CpuContext ctx{};
    CpuGetContext(&ctx);
    return ctx;
  }

  // Writes to the array directly, past the bus handlers. It can therefore fill addresses the
  // emulated program cannot store to, and it never switches a bank or touches the sound chip.
  // Addresses wrap from 0xFFFF to 0.
  void Place(uint16_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) mem[(at + i) & 0xFFFF] = bytes[i];
  }
};

// Compares whole 32-bit fields, so a register pair that kept a carry above bit 15 fails too. PC is
// left to the caller, since it depends on where the run ended.
void ExpectRegs(const Regs& want, const CpuContext& got) {
  EXPECT_EQ(got.af, uint32_t(want.a << 8 | want.f)) << "AF";
  EXPECT_EQ(got.bc, uint32_t(want.b << 8 | want.c)) << "BC";
  EXPECT_EQ(got.de, uint32_t(want.d << 8 | want.e)) << "DE";
  EXPECT_EQ(got.hl, uint32_t(want.h << 8 | want.l)) << "HL";
  EXPECT_EQ(got.sp, want.sp) << "SP";
  EXPECT_EQ(got.status, want.status) << "status";
}

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GbOpcodeTest : public GbCpuTest, public ::testing::WithParamInterface<OpCase> {};

// Program memory is filled with the exit opcode (0 cycles), so a jump ends the
// run where it lands and the cycles counted are the instruction's alone.
TEST_P(GbOpcodeTest, ResultFlagsAndCycles) {
  const OpCase& t = GetParam();
  // Must come before Place, or it would wipe the instruction. Every landing address in the table
  // lies below 0x8000, and RAM above it stays zero.
  std::fill(mem.begin(), mem.begin() + 0x8000, EXIT);
  Place(CODE, t.code);
  for (auto [addr, v] : t.memBefore) mem[addr] = v;
  Attach(t.restartBase);
  Load(t.before, CODE);

  // Far above the dearest case, 40 cycles, so the run ends at an exit opcode and not for lack of
  // budget.
  const int32_t left = CpuExecute(1000);

  CpuContext ctx = Context();
  ExpectRegs(t.after, ctx);
  EXPECT_EQ(1000 - left, t.cycles) << "cycles";
  // For JR_NZ_not_taken this is 0x0200 + 2 = 0x0202, where the filler's exit opcode is fetched,
  // leaving PC at 0x0203.
  uint16_t end = t.landing ? t.landing : uint16_t(CODE + t.code.size());
  EXPECT_EQ(ctx.pc, uint32_t(end + 1)) << "PC just past the exit opcode";
  for (auto [addr, v] : t.memAfter) EXPECT_EQ(mem[addr], v) << "memory at " << std::hex << addr;
}

// The expectations describe this core: a taken CALL counts 40 cycles and ADD SP,e leaves the flags
// alone. Compare a changed entry with the core, not only with a hardware opcode table. Input flags
// are often set to the opposite of the result, so that a flag left untouched shows. In the first
// case 0x3A + 0xC6 = 0x100: A becomes 0, with carries out of bit 3 and bit 7.
const OpCase OPS[] = {
    // 8-bit arithmetic and logic
    {"ADD_A_B_half_and_carry", {0x80}, {.a = 0x3A, .b = 0xC6}, {.a = 0x00, .f = Z | H | C, .b = 0xC6}, 4},
    {"ADC_A_n_with_carry", {0xCE, 0x0F}, {.a = 0xE1, .f = C}, {.a = 0xF1, .f = H}, 8},
    {"SUB_HL_borrow", {0x96}, {.a = 0x3E, .h = 0xC0, .l = 0x00}, {.a = 0xFE, .f = N | C, .h = 0xC0}, 8, 0, {{0xC000, 0x40}}},
    {"SUB_n_half_borrow", {0xD6, 0x0F}, {.a = 0x10}, {.a = 0x01, .f = N | H}, 8},
    {"SBC_A_n_with_carry", {0xDE, 0x2A}, {.a = 0x3B, .f = C}, {.a = 0x10, .f = N}, 8},
    {"CP_n_equal_keeps_A", {0xFE, 0x3C}, {.a = 0x3C}, {.a = 0x3C, .f = Z | N}, 8},
    {"AND_n_sets_H_only", {0xE6, 0x3F}, {.a = 0x5A, .f = N | C}, {.a = 0x1A, .f = H}, 8},
    {"XOR_A_clears_all_but_Z", {0xAF}, {.a = 0xFF, .f = N | H | C}, {.a = 0x00, .f = Z}, 4},
    {"OR_C", {0xB1}, {.a = 0x50, .f = Z | N | H | C, .c = 0x05}, {.a = 0x55, .f = 0, .c = 0x05}, 4},
    {"INC_B_half_keeps_C", {0x04}, {.f = C, .b = 0x0F}, {.f = H | C, .b = 0x10}, 4},
    {"DEC_A_to_zero", {0x3D}, {.a = 0x01}, {.a = 0x00, .f = Z | N}, 4},
    {"DEC_C_half_borrow", {0x0D}, {.f = Z}, {.f = N | H, .c = 0xFF}, 4},
    {"INC_HL_indirect_wraps", {0x34}, {.h = 0xC0}, {.f = Z | H, .h = 0xC0}, 12, 0, {{0xC000, 0xFF}}, {{0xC000, 0x00}}},
    {"DEC_HL_indirect", {0x35}, {.h = 0xC0}, {.f = N, .h = 0xC0}, 12, 0, {{0xC000, 0x12}}, {{0xC000, 0x11}}},
    {"ADD_then_DAA", {0xC6, 0x27, 0x27}, {.a = 0x15}, {.a = 0x42, .f = 0}, 12},
    // 16-bit arithmetic
    {"ADD_HL_DE_bit11_keeps_Z", {0x19}, {.f = Z | N, .d = 0x06, .e = 0x05, .h = 0x8A, .l = 0x23},
     {.f = Z | H, .d = 0x06, .e = 0x05, .h = 0x90, .l = 0x28}, 8},
    {"ADD_HL_HL_carry", {0x29}, {.h = 0x8A, .l = 0x23}, {.f = H | C, .h = 0x14, .l = 0x46}, 8},
    {"INC_BC_wraps_no_flags", {0x03}, {.b = 0xFF, .c = 0xFF}, {.b = 0x00, .c = 0x00}, 8},
    {"DEC_SP", {0x3B}, {.sp = 0x0000}, {.sp = 0xFFFF}, 8},
    {"ADD_SP_e_keeps_all_flags", {0xE8, 0xFE}, {.f = Z | N | H | C, .sp = 0xD000}, {.f = Z | N | H | C, .sp = 0xCFFE}, 16},
    {"ADD_SP_e_sets_no_flags", {0xE8, 0x08}, {.sp = 0xD0F8}, {.sp = 0xD100}, 16},
    {"LD_HL_SP_e_keeps_flags", {0xF8, 0x08}, {.f = Z | N | H | C, .sp = 0xD0F8}, {.f = Z | N | H | C, .h = 0xD1, .l = 0x00, .sp = 0xD0F8}, 12},
    {"LD_HL_SP_e_negative", {0xF8, 0x80}, {.sp = 0xD000}, {.h = 0xCF, .l = 0x80, .sp = 0xD000}, 12},
    // rotates of A and flag instructions
    {"RLCA_keeps_Z", {0x07}, {.a = 0x00, .f = Z | N | H}, {.a = 0x00, .f = Z}, 4},
    {"RLCA_carry_out", {0x07}, {.a = 0x85}, {.a = 0x0B, .f = C}, 4},
    {"RRCA", {0x0F}, {.a = 0x01}, {.a = 0x80, .f = C}, 4},
    {"RLA_zero_result_no_Z", {0x17}, {.a = 0x80}, {.a = 0x00, .f = C}, 4},
    {"RRA_through_carry", {0x1F}, {.a = 0x01, .f = Z | C}, {.a = 0x80, .f = Z | C}, 4},
    {"CPL", {0x2F}, {.a = 0x35, .f = Z | C}, {.a = 0xCA, .f = Z | N | H | C}, 4},
    {"SCF", {0x37}, {.f = Z | N | H}, {.f = Z | C}, 4},
    {"CCF_C_set_gives_H", {0x3F}, {.f = C}, {.f = H}, 4},
    {"CCF_C_clear_sets_C", {0x3F}, {.f = Z | N | H}, {.f = Z | C}, 4},
    // loads
    {"LD_B_C", {0x41}, {.c = 0x99}, {.b = 0x99, .c = 0x99}, 4},
    {"LD_A_HL", {0x7E}, {.h = 0xC0, .l = 0x10}, {.a = 0x66, .h = 0xC0, .l = 0x10}, 8, 0, {{0xC010, 0x66}}},
    {"LD_HL_n", {0x36, 0x5B}, {.h = 0xC0}, {.h = 0xC0}, 12, 0, {}, {{0xC000, 0x5B}}},
    {"LD_HLinc_A", {0x22}, {.a = 0x5A, .h = 0xC0, .l = 0xFF}, {.a = 0x5A, .h = 0xC1, .l = 0x00}, 8, 0, {}, {{0xC0FF, 0x5A}}},
    {"LD_A_HLdec", {0x3A}, {.h = 0xC1, .l = 0x00}, {.a = 0x77, .h = 0xC0, .l = 0xFF}, 8, 0, {{0xC100, 0x77}}},
    {"LDH_n_A", {0xE0, 0x80}, {.a = 0x12}, {.a = 0x12}, 12, 0, {}, {{0xFF80, 0x12}}},
    {"LDH_A_n", {0xF0, 0x81}, {}, {.a = 0x34}, 12, 0, {{0xFF81, 0x34}}},
    {"LD_C_A", {0xE2}, {.a = 0x21, .c = 0x82}, {.a = 0x21, .c = 0x82}, 8, 0, {}, {{0xFF82, 0x21}}},
    {"LD_A_C", {0xF2}, {.c = 0x83}, {.a = 0x43, .c = 0x83}, 8, 0, {{0xFF83, 0x43}}},
    {"LD_nn_A", {0xEA, 0x34, 0xC2}, {.a = 0x9C}, {.a = 0x9C}, 16, 0, {}, {{0xC234, 0x9C}}},
    {"LD_A_nn", {0xFA, 0x35, 0xC2}, {}, {.a = 0x8D}, 16, 0, {{0xC235, 0x8D}}},
    {"LD_nn_SP", {0x08, 0x10, 0xC0}, {.sp = 0xABCD}, {.sp = 0xABCD}, 20, 0, {}, {{0xC010, 0xCD}, {0xC011, 0xAB}}},
    {"LD_DE_nn", {0x11, 0x34, 0x12}, {}, {.d = 0x12, .e = 0x34}, 12},
    {"LD_SP_HL", {0xF9}, {.h = 0xC4, .l = 0x56}, {.h = 0xC4, .l = 0x56, .sp = 0xC456}, 8},
    // stack
    {"PUSH_BC_POP_DE", {0xC5, 0xD1}, {.b = 0x12, .c = 0x34}, {.b = 0x12, .c = 0x34, .d = 0x12, .e = 0x34}, 28, 0, {},
     {{0xCFFF, 0x12}, {0xCFFE, 0x34}}},
    {"PUSH_AF_stores_gameboy_flags", {0xF5}, {.a = 0x7E, .f = Z | N | H | C}, {.a = 0x7E, .f = Z | N | H | C, .sp = 0xCFFE}, 16, 0, {},
     {{0xCFFF, 0x7E}, {0xCFFE, 0xF0}}},
    {"PUSH_AF_each_flag", {0xF5}, {.a = 0x01, .f = N}, {.a = 0x01, .f = N, .sp = 0xCFFE}, 16, 0, {}, {{0xCFFE, 0x40}}},
    {"POP_AF_FF_gives_all_flags", {0xF1}, {.sp = 0xCFFE}, {.a = 0x55, .f = Z | N | H | C}, 12, 0, {{0xCFFE, 0xFF}, {0xCFFF, 0x55}}},
    {"POP_AF_translates_each_bit", {0xF1}, {.sp = 0xCFFE}, {.a = 0x00, .f = H | C}, 12, 0, {{0xCFFE, 0x3F}, {0xCFFF, 0x00}}},
    {"POP_AF_then_PUSH_AF_gives_F0", {0xF1, 0xF5}, {.sp = 0xCFFE}, {.a = 0x55, .f = Z | N | H | C, .sp = 0xCFFE}, 28, 0,
     {{0xCFFE, 0xFF}, {0xCFFF, 0x55}}, {{0xCFFE, 0xF0}, {0xCFFF, 0x55}}},
    {"EX_SP_HL_keeps_SP", {0xE3}, {.h = 0xAB, .l = 0xCD}, {.h = 0x12, .l = 0x34}, 0, 0, {{0xD000, 0x34}, {0xD001, 0x12}},
     {{0xD000, 0xCD}, {0xD001, 0xAB}}},
    // jumps, calls, returns
    {"JR_e", {0x18, 0x05}, {}, {}, 12, CODE + 2 + 5},
    {"JR_e_backwards", {0x18, 0xFC}, {}, {}, 12, CODE + 2 - 4},
    {"JR_NZ_taken", {0x20, 0x10}, {}, {}, 12, CODE + 2 + 0x10},
    {"JR_NZ_not_taken", {0x20, 0x10}, {.f = Z}, {.f = Z}, 8},
    {"JR_C_taken", {0x38, 0x03}, {.f = C}, {.f = C}, 12, CODE + 5},
    {"JR_NC_not_taken", {0x30, 0x03}, {.f = C}, {.f = C}, 8},
    {"JP_nn", {0xC3, 0x00, 0x30}, {}, {}, 16, 0x3000},
    {"JP_Z_not_taken", {0xCA, 0x00, 0x30}, {}, {}, 12},
    {"JP_NC_taken", {0xD2, 0x00, 0x31}, {}, {}, 16, 0x3100},
    {"JP_HL", {0xE9}, {.h = 0x45, .l = 0x67}, {.h = 0x45, .l = 0x67}, 4, 0x4567},
    {"CALL_nn", {0xCD, 0x00, 0x30}, {}, {.sp = 0xCFFE}, 40, 0x3000, {}, {{0xCFFF, 0x02}, {0xCFFE, 0x03}}},
    {"CALL_Z_not_taken", {0xCC, 0x00, 0x30}, {}, {}, 12},
    {"CALL_NC_taken", {0xD4, 0x00, 0x30}, {}, {.sp = 0xCFFE}, 40, 0x3000},
    {"RET", {0xC9}, {.sp = 0xCFFE}, {}, 16, 0x3000, {{0xCFFE, 0x00}, {0xCFFF, 0x30}}},
    {"RET_NZ_taken", {0xC0}, {.sp = 0xCFFE}, {}, 16, 0x3000, {{0xCFFE, 0x00}, {0xCFFF, 0x30}}},
    {"RET_C_not_taken", {0xD8}, {.sp = 0xCFFE}, {.sp = 0xCFFE}, 8},
    {"RETI_sets_IME", {0xD9}, {.sp = 0xCFFE}, {.status = CPU_STATUS_IME}, 16, 0x3000, {{0xCFFE, 0x00}, {0xCFFF, 0x30}}},
    {"RST_38_from_restart_base", {0xFF}, {}, {.sp = 0xCFFE}, 32, 0x0438, {}, {{0xCFFF, 0x02}, {0xCFFE, 0x01}}, 0x0400},
    {"RST_08_base_zero", {0xCF}, {}, {.sp = 0xCFFE}, 32, 0x0008},
    {"EI", {0xFB}, {}, {.status = CPU_STATUS_IME}, 4},
    {"DI", {0xF3}, {.status = CPU_STATUS_IME}, {}, 4},
    {"NOP", {0x00}, {}, {}, 4},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(GbOpcodes, GbOpcodeTest, ::testing::ValuesIn(OPS),
                         [](const auto& info) { return std::string(info.param.name); });

// 0xE3 and 0xFD are absent because this core gives them a meaning: the exchange of HL with the
// stack top, and the exit opcode.
TEST_F(GbCpuTest, UndefinedOpcodesAreFourCycleNoOps) {
  for (uint8_t op : {0xD3, 0xDB, 0xDD, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC}) {
    Place(CODE, {op, EXIT});
    // A different value in each register, so a change to any one, or a swap, shows.
    Regs r{.a = 0x12, .f = Z | C, .b = 0x34, .c = 0x56, .d = 0x78, .e = 0x9A, .h = 0xBC, .l = 0xDE};
    Load(r, CODE);
    EXPECT_EQ(1000 - CpuExecute(1000), 4) << std::hex << int(op);
    ExpectRegs(r, Context());
    EXPECT_EQ(Context().pc, uint32_t(CODE + 2));
  }
}

struct DaaCase {
  uint8_t a, f, wantA, wantF;
};

// After an addition, a low digit above 9 or H adds 0x06, and a value above 0x99 or C adds 0x60 and
// sets C: 0x9A + 0x66 = 0x100 gives 0x00 with Z and C. After a subtraction only H and C count:
// 0x00 with both gives 0x00 - 0x66 = 0x9A. H ends clear in each row.
TEST_F(GbCpuTest, DaaTable) {
  const DaaCase cases[] = {
      {0x00, N | C | H, 0x9A, N | C},  {0x10, N | C, 0xB0, N | C},   {0x0F, N | H, 0x09, N},
      {0x45, N, 0x45, N},              {0x00, N, 0x00, Z | N},        {0x00, C | H, 0x66, C},
      {0x2B, C, 0x91, C},              {0x25, C, 0x85, C},            {0xA2, H, 0x08, C},
      {0x42, H, 0x48, 0},              {0xA5, 0, 0x05, C},            {0x42, 0, 0x42, 0},
      {0x00, Z, 0x00, Z},              {0x9A, 0, 0x00, Z | C},        {0x3C, 0, 0x42, 0},
      {0x8F, 0, 0x95, 0},
  };
  for (const DaaCase& t : cases) {
    Place(CODE, {0x27, EXIT});
    Load({.a = t.a, .f = t.f}, CODE);
    EXPECT_EQ(1000 - CpuExecute(1000), 4);
    CpuContext ctx = Context();
    EXPECT_EQ(ctx.af >> 8, t.wantA) << "A=" << std::hex << int(t.a) << " F=" << int(t.f);
    EXPECT_EQ(ctx.af & 0xFF, t.wantF) << "A=" << std::hex << int(t.a) << " F=" << int(t.f);
  }
}

struct CbCase {
  const char* name;
  // The low three bits pick the operand, so they are zero here and the loop ORs in r. SET 6 is
  // 0xC0 + 6 * 8 = 0xF0.
  uint8_t base;  // second opcode with r = B
  uint8_t value, flagsIn, result, flagsOut;
};

// Every operation of the second page on all eight operands: the named one
// changes, the others do not, and (HL) costs 16 against 8.
TEST_F(GbCpuTest, CbPageOnRegistersAndHL) {
  // RL of 0x11 with carry in gives 0x22 + 1 = 0x23; RR of 0x8A gives 0x45 + 0x80 = 0xC5. The BIT
  // rows repeat the value as the result, since BIT only sets flags.
  const CbCase cases[] = {
      {"RLC", 0x00, 0x85, N | H, 0x0B, C},        {"RLC zero", 0x00, 0x00, C, 0x00, Z},
      {"RRC", 0x08, 0x01, 0, 0x80, C},            {"RL", 0x10, 0x80, 0, 0x00, Z | C},
      {"RL carry in", 0x10, 0x11, C, 0x23, 0},     {"RR", 0x18, 0x01, 0, 0x00, Z | C},
      {"RR carry in", 0x18, 0x8A, C, 0xC5, 0},     {"SLA", 0x20, 0xFF, 0, 0xFE, C},
      {"SRA", 0x28, 0x8A, 0, 0xC5, 0},            {"SRA out", 0x28, 0x01, N | H, 0x00, Z | C},
      {"SWAP keeps flags", 0x30, 0xF1, Z | N | H | C, 0x1F, Z | N | H | C},
      {"SWAP zero keeps Z clear", 0x30, 0x00, 0, 0x00, 0},
      {"SRL", 0x38, 0x81, 0, 0x40, C},            {"BIT 7 clear", 0x78, 0x7F, N | C, 0x7F, Z | H | C},
      {"BIT 0 set", 0x40, 0x01, Z, 0x01, H},      {"BIT 3 set", 0x58, 0x08, 0, 0x08, H},
      {"RES 3", 0x98, 0xFF, Z | C, 0xF7, Z | C},  {"SET 6", 0xF0, 0x00, 0, 0x40, 0},
  };
  // The address that H and L hold in the background registers, so operand 6 reads and writes here.
  const uint16_t ADDR = 0xC080;
  for (const CbCase& t : cases) {
    for (int r = 0; r < 8; ++r) {
      SCOPED_TRACE(std::string(t.name) + " r=" + std::to_string(r));
      // Background values that differ from every case's value and result.
      Regs in{.a = 0xA5, .f = t.flagsIn, .b = 0xB6, .c = 0xC7, .d = 0xD8, .e = 0xE9, .h = 0xC0, .l = 0x80};
      // In opcode order. Entry 6 is (HL), which has no register, so r == 6 must be handled apart
      // before any dereference.
      uint8_t* slot[8] = {&in.b, &in.c, &in.d, &in.e, &in.h, &in.l, nullptr, &in.a};
      // Set again on each turn, because the turn for (HL) leaves its result here.
      mem[ADDR] = 0x3C;
      if (r == 6) mem[ADDR] = t.value; else *slot[r] = t.value;
      Regs want = in;
      uint8_t* wantSlot[8] = {&want.b, &want.c, &want.d, &want.e, &want.h, &want.l, nullptr, &want.a};
      if (r != 6) *wantSlot[r] = t.result;
      want.f = t.flagsOut;

      Place(CODE, {0xCB, uint8_t(t.base | r), EXIT});
      Load(in, CODE);
      EXPECT_EQ(1000 - CpuExecute(1000), r == 6 ? 16 : 8);
      ExpectRegs(want, Context());
      // For a register operand the byte must still be the background 0x3C, which shows that memory
      // was not written.
      EXPECT_EQ(mem[ADDR], r == 6 ? t.result : 0x3C);
    }
  }
}

TEST_F(GbCpuTest, ReturnIntoCallStubEndsRunWithCyclesLeft) {
  Place(0x0100, {0xCD, 0x00, 0x30, EXIT});  // the driver's call stub
  Place(0x3000, {0x3E, 0x07, 0xC9});        // LD A,7; RET
  Load({.sp = 0xE000}, 0x0100);
  // CALL 40, LD 8 and RET 16 leave the rest of the frame. RET comes back to 0x0103, the exit
  // opcode, so PC ends at 0x0104 and SP where it began.
  EXPECT_EQ(CpuExecute(CYCLES_PER_FRAME), CYCLES_PER_FRAME - 40 - 8 - 16);
  CpuContext ctx = Context();
  EXPECT_EQ(ctx.pc, 0x0104u);
  EXPECT_EQ(ctx.sp, 0xE000u);
  EXPECT_EQ(ctx.af >> 8, 7u);
}

// Unlike the exit opcode, these two use up the budget and leave PC on themselves. The INC A bytes
// after them would make A nonzero if the run went on.
TEST_F(GbCpuTest, HaltAndStopEndRunOnTheInstruction) {
  for (uint8_t op : {0x76, 0x10}) {
    Place(CODE, {0x00, op, 0x3C, 0x3C});
    Load({}, CODE);
    EXPECT_EQ(CpuExecute(1000), 0) << "cycles left are dropped";
    CpuContext ctx = Context();
    EXPECT_EQ(ctx.pc, uint32_t(CODE + 1)) << std::hex << int(op);
    EXPECT_EQ(ctx.status & CPU_STATUS_HALTED, CPU_STATUS_HALTED);
    EXPECT_EQ(ctx.af >> 8, 0u) << "the byte after it is not run";
  }
}

TEST_F(GbCpuTest, BudgetCutsOffRunawayRoutine) {
  Place(CODE, {0x18, 0xFE});  // JR -2, 12 cycles a turn
  Load({}, CODE);
  // The budget is tested between instructions: after eight turns 4 cycles remain, so a ninth runs
  // and the result is -8.
  EXPECT_EQ(CpuExecute(100), 100 - 9 * 12);
  EXPECT_EQ(Context().pc, uint32_t(CODE));
  // Even an empty budget runs one instruction.
  Place(CODE, {0x3C, 0x3C});
  Load({}, CODE);
  CpuExecute(0);
  EXPECT_EQ(Context().af >> 8, 1u);
  Load({}, CODE);
  // 4 cycles below INT32_MIN does not fit in int32_t. If the count wrapped to a large positive
  // one, the second INC A would run as well and A would not be 1.
  CpuExecute(INT32_MIN);
  EXPECT_EQ(Context().af >> 8, 1u);
}

TEST_F(GbCpuTest, ResetSetsPcSpAndClearsRegisters) {
  Load({.a = 1, .f = Z, .b = 2, .h = 3, .sp = 0x1234, .status = CPU_STATUS_HALTED}, 0x4000);
  CpuReset();
  CpuContext ctx = Context();
  EXPECT_EQ(ctx.pc, 0x0100u);
  EXPECT_EQ(ctx.sp, 0xF000u);
  // The OR is zero only when each of the fields is zero.
  EXPECT_EQ(ctx.af | ctx.bc | ctx.de | ctx.hl | ctx.status, 0u);
  EXPECT_EQ(ctx.memoryBase, mem.data()) << "memory base is kept";
}

// Writes 0xC7 and reads it back through the bus: the four registers listed first return 0xC7 &
// 0x40 = 0x40, the other addresses the full byte. The mask belongs to the read, as memory keeps
// 0xC7.
TEST_F(GbCpuTest, ControlRegistersReadBackOnlyLengthEnable) {
  const std::pair<uint16_t, uint8_t> cases[] = {
      {0xFF14, 0x40}, {0xFF19, 0x40}, {0xFF1E, 0x40}, {0xFF23, 0x40},
      {0xFF12, 0xC7}, {0xFF26, 0xC7}, {0xFF30, 0xC7}, {0xC000, 0xC7},
  };
  for (auto [addr, want] : cases) {
    // LD A,0xC7; LD (nn),A; LD A,0; LD A,(nn). Clearing A in between makes sure that the value
    // checked came from the read. Addresses go low byte first.
    Place(CODE, {0x3E, 0xC7, 0xEA, uint8_t(addr), uint8_t(addr >> 8), 0x3E, 0x00,
                 0xFA, uint8_t(addr), uint8_t(addr >> 8), EXIT});
    Load({}, CODE);
    CpuExecute(1000);
    EXPECT_EQ(Context().af >> 8, want) << std::hex << addr;
    EXPECT_EQ(mem[addr], 0xC7) << "stored as written";
  }
}

// 0x2000-0x3FFF is left out here because a write there selects a bank; GbBankTest covers it.
TEST_F(GbCpuTest, WritesBelowA000AreNotStored) {
  const std::pair<uint16_t, bool> cases[] = {
      {0x0000, false}, {0x1FFF, false}, {0x4000, false}, {0x7FFF, false}, {0x8000, false},
      {0x9FFF, false}, {0xA000, true},  {0xC000, true},  {0xFF80, true},  {0xFFFF, true},
  };
  for (auto [addr, stored] : cases) {
    mem[addr] = 0xAA;
    // The program runs from RAM at 0xC100, away from every address in the table, so the marker
    // byte cannot overwrite it.
    Place(0xC100, {0x3E, 0x55, 0xEA, uint8_t(addr), uint8_t(addr >> 8), EXIT});
    Load({}, 0xC100);
    CpuExecute(1000);
    EXPECT_EQ(mem[addr], stored ? 0x55 : 0xAA) << std::hex << addr;
  }
}

TEST_F(GbCpuTest, SoundRegisterWritesReachTheSoundChip) {
  Place(CODE, {0x3E, 0x77, 0xE0, 0x25, EXIT});  // LDH (0x25),A: NR51
  Load({}, CODE);
  CpuExecute(1000);
  // The write has to arrive twice, in the chip's state and in plain memory.
  EXPECT_EQ(SoundGetState().nr51, 0x77);
  EXPECT_EQ(mem[0xFF25], 0x77);
}

class GbBankTest : public GbCpuTest {
 protected:
  // The image starts at this address, so bank n begins at offset n * 0x4000 - 0x400. The first
  // 0x400 bytes of bank 0 therefore do not exist.
  static constexpr uint32_t LOAD = 0x0400;
  // Banks 1-4 whole, then 0x100 bytes of bank 5.
  std::vector<uint8_t> data = std::vector<uint8_t>(5 * 0x4000 + 0x100 - LOAD);

  // The base SetUp must run first, since it clears the module image. The fixed seed gives the same
  // data each run, and 0xEE marks window bytes that no bank has overwritten.
  void SetUp() override {
    GbCpuTest::SetUp();
    std::mt19937 rng(7);
    for (auto& b : data) b = uint8_t(rng());
    CpuSetModuleImage(data.data(), data.size(), LOAD);
    std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);
  }

  // Selects the bank from emulated code, so the write passes through the bus handler. The program
  // sits at 0xC100, outside the window that the switch replaces.
  void WriteBank(uint16_t addr, uint8_t bank) {
    Place(0xC100, {0x3E, bank, 0xEA, uint8_t(addr), uint8_t(addr >> 8), EXIT});
    Load({}, 0xC100);
    CpuExecute(1000);
  }

  // Checks 0x4000-0x7FFF against bank n of the image, 0xEE where it has none.
  void ExpectBank(int n) {
    // The window must hold 0xEE where the bank has no data, so callers refill it between banks. At
    // most three mismatches are printed, and the first already fails the test.
    int mismatches = 0;
    for (int j = 0; j < 0x4000; ++j) {
      // Signed and 64 bits wide, because bank 0 starts at -0x400: its first byte in the image is
      // at j = 0x400.
      int64_t off = int64_t(n) * 0x4000 - LOAD + j;
      uint8_t want = (off >= 0 && off < int64_t(data.size())) ? data[off] : 0xEE;
      if (mem[0x4000 + j] != want && mismatches++ < 3) {
        ADD_FAILURE() << "bank " << n << " byte " << std::hex << j;
      }
    }
  }
};

TEST_F(GbBankTest, WriteTo2000_3FFFSelectsBank) {
  WriteBank(0x2100, 5);  // only 0x100 bytes of bank 5 exist
  ExpectBank(5);
  EXPECT_EQ(mem[0x2100], 0x00) << "the bank register is not stored";
  // A switch leaves bytes alone where the image has none, so without this the previous bank would
  // show through in ExpectBank.
  std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);
  WriteBank(0x3FFF, 2);
  ExpectBank(2);
  std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);
  WriteBank(0x2000, 0);  // 0x400 bytes below the module
  ExpectBank(0);
  std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);
  // Its offset is 200 * 0x4000 - 0x400, while the image has only 0x13D00 bytes.
  WriteBank(0x2000, 200);  // far past the end: nothing copied
  ExpectBank(200);
}

// Checks every 0x3FF-th byte, enough to notice a copied bank. The window keeps its 0xEE from
// SetUp, so no refill is needed between addresses.
TEST_F(GbBankTest, WritesOutside2000_3FFFDoNotSwitch) {
  for (uint16_t addr : {0x1FFF, 0x4000, 0x6000}) {
    WriteBank(addr, 2);
    for (int j = 0; j < 0x4000; j += 0x3FF) ASSERT_EQ(mem[0x4000 + j], 0xEE) << std::hex << addr;
  }
}

// Play routines select their bank on every call; a bank selected again after
// a partial one comes back whole.
TEST_F(GbBankTest, BankSelectedAgainAfterPartialBankIsWhole) {
  WriteBank(0x2000, 1);
  ExpectBank(1);
  WriteBank(0x2000, 0);  // overwrites 0x4400-0x7FFF only
  WriteBank(0x2000, 1);
  ExpectBank(1);
  WriteBank(0x2000, 1);
  ExpectBank(1);
}

TEST_F(GbBankTest, ResetForgetsTheMappedBank) {
  WriteBank(0x2000, 3);
  std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);  // as song start clears memory
  // The window was wiped without the CPU's knowledge. If it still took bank 3 as mapped, the next
  // write of 3 could skip the copy and leave 0xEE.
  CpuReset();
  WriteBank(0x2000, 3);
  ExpectBank(3);
  std::fill(mem.begin() + 0x4000, mem.begin() + 0x8000, 0xEE);
  SwitchBank(3);  // a direct call always copies
  ExpectBank(3);
}

TEST_F(GbBankTest, PartialBankKeepsWhatTheRestHeld) {
  SwitchBank(1);
  // Taken before the second switch. Bank 5 then replaces only the first 0x100 bytes, and the rest
  // must equal this copy.
  std::vector<uint8_t> bank1(mem.begin() + 0x4000, mem.begin() + 0x8000);
  SwitchBank(5);
  for (int j = 0x100; j < 0x4000; ++j) ASSERT_EQ(mem[0x4000 + j], bank1[j]) << j;
}

// Whatever the code does, every access stays inside the address space and
// the module image (the sanitizer build checks the bounds).
TEST_F(GbCpuTest, RandomCodeStaysInBounds) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    // From 1 byte to 0x9000, so images run from less than one bank to more than two, and are never
    // empty.
    std::vector<uint8_t> image(1 + rng() % 0x9000);
    for (auto& b : image) b = uint8_t(rng());
    for (auto& b : mem) b = uint8_t(rng());
    CpuSetModuleImage(image.data(), image.size(), rng() & 0xFFFF);
    Attach(uint16_t(rng()));
    // Sized for one frame at 4 bytes a sample, so that a write past the end is caught by the
    // sanitizer.
    std::vector<uint8_t> block(SAMPLES_PER_FRAME * 4);
    for (int frame = 0; frame < 10; ++frame) {
      // Only PC and SP are drawn anew for a frame; the other registers, the status and memory
      // carry over from the frame before.
      CpuContext ctx = Context();
      ctx.pc = rng() & 0xFFFF;
      ctx.sp = rng() & 0xFFFF;
      CpuSetContext(&ctx);
      CpuExecute(CYCLES_PER_FRAME);
      RenderFrame(block.data());
    }
    CpuContext ctx = Context();
    // One comparison covers all six: a bit above bit 15 in any of them lifts the OR over 0xFFFF.
    EXPECT_LE(ctx.pc | ctx.sp | ctx.af | ctx.bc | ctx.de | ctx.hl, 0xFFFFu);
  }
}

}  // namespace
