// SPC700 opcodes (results, flags, cycles), the timers, the I/O registers and
// the boot routine of the APU library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "standins/snesapu/apu.h"

namespace {

using namespace apu;

// Bits of the PSW from high to low. The tables OR them into the expected value, and the whole byte
// is compared, so a flag left out of a case is asserted to be clear.
constexpr uint8_t N = 0x80, V = 0x40, P = 0x20, B = 0x10, H = 0x08, I = 0x04, Z = 0x02,
                  C = 0x01;

// Used for both the input and the expected registers. An omitted field in the expected set means 0
// (or 0xEF for sp), not "unchanged", so a case has to repeat each nonzero input that survives the
// instruction.
struct Regs {
  int a = 0, x = 0, y = 0, sp = 0xEF, psw = 0;
};
// The address is absolute, so a direct-page operand 0x10 with P set appears here as 0x110.
struct Byte {
  uint16_t addr;
  uint8_t value;
};
// One instruction with its state before and after. Only the bytes listed in memOut are checked; a
// stray write elsewhere goes unnoticed, so a case that must leave memory alone has to list that
// byte.
struct OpCase {
  const char* name;
  std::vector<uint8_t> code;  // placed at 0x0200
  Regs in;
  std::vector<Byte> memIn;
  Regs out;
  std::vector<Byte> memOut;
  int cycles;
  int pc = -1;  // -1: the byte after the code
};

// Values are compared as hex text because gtest prints a uint8_t as a character, which makes
// failures hard to read.
std::string Hex(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

// A clean unit with the boot ROM out of the way, so vectors are plain RAM.
void FreshUnit() {
  // The reset maps the boot ROM, so the unmapping has to come after it. With the ROM in place, the
  // TCALL and BRK vectors that cases put at 0xFFC0-0xFFDF would be hidden from the CPU.
  UnitReset();
  MapRom(false);
}

void RunCase(const OpCase& c) {
  FreshUnit();
  // Code and data go straight into the RAM array, so no I/O register reacts to the setup. memIn
  // comes second and would win if a case named an address inside the code.
  std::memcpy(g_unit.ram + 0x200, c.code.data(), c.code.size());
  for (const Byte& b : c.memIn) g_unit.ram[b.addr] = b.value;
  g_cpu.pc = 0x200;
  g_cpu.a = uint8_t(c.in.a);
  g_cpu.x = uint8_t(c.in.x);
  g_cpu.y = uint8_t(c.in.y);
  g_cpu.sp = uint8_t(c.in.sp);
  g_cpu.psw = uint8_t(c.in.psw);
  // Exactly one instruction runs, and its return value is the cycle count, including the extra
  // cycles of a taken branch.
  const int cycles = CpuStep();
  SCOPED_TRACE(c.name);
  EXPECT_EQ(cycles, c.cycles);
  EXPECT_EQ(Hex(g_cpu.a), Hex(c.out.a)) << "A";
  EXPECT_EQ(Hex(g_cpu.x), Hex(c.out.x)) << "X";
  EXPECT_EQ(Hex(g_cpu.y), Hex(c.out.y)) << "Y";
  EXPECT_EQ(Hex(g_cpu.sp), Hex(c.out.sp)) << "SP";
  EXPECT_EQ(Hex(g_cpu.psw), Hex(c.out.psw)) << "PSW";
  // Straight-line instructions are expected to end right behind their own bytes: a two-byte opcode
  // at 0x200 leaves pc at 0x202. Jumps and taken branches give their target explicitly.
  int pc = c.pc >= 0 ? c.pc : 0x200 + int(c.code.size());
  EXPECT_EQ(g_cpu.pc, pc) << "PC";
  for (const Byte& b : c.memOut) EXPECT_EQ(Hex(g_unit.ram[b.addr]), Hex(b.value)) << "at " << b.addr;
}

// The unit is reset for each case, so the order of a table does not matter and no flags or memory
// leak from one case into the next.
void RunAll(const std::vector<OpCase>& cases) {
  for (const OpCase& c : cases) RunCase(c);
}

// Direct-page indexing stays within the page: 0x02 + X 0xFF reads 0x01, not 0x101. [d+X] adds X
// before fetching the pointer, while [d]+Y adds Y to the fetched pointer and may cross a page, as
// in 0x20FF + 1 = 0x2100. Two-operand forms hold the source first, so FA 10 20 copies 0x10 to
// 0x20. Loads set N and Z; stores leave the flags alone.
TEST(Spc700, LoadsStoresAndAddressingModes) {
  RunAll({
      {"MOV A,#imm negative", {0xE8, 0x80}, {}, {}, {.a = 0x80, .psw = N}, {}, 2},
      {"MOV A,#0 sets Z, clears N", {0xE8, 0x00}, {.a = 5, .psw = N}, {}, {.psw = Z}, {}, 2},
      {"MOV A,d", {0xE4, 0x10}, {}, {{0x10, 0x42}}, {.a = 0x42}, {}, 3},
      {"MOV A,d in page 1 with P", {0xE4, 0x10}, {.psw = P}, {{0x110, 0x99}},
       {.a = 0x99, .psw = N | P}, {}, 3},
      {"MOV A,d+X wraps in the page", {0xF4, 0x02}, {.x = 0xFF}, {{0x01, 0x11}},
       {.a = 0x11, .x = 0xFF}, {}, 4},
      {"MOV A,!a+Y", {0xF6, 0x00, 0x12}, {.y = 0x34}, {{0x1234, 0x56}},
       {.a = 0x56, .y = 0x34}, {}, 5},
      {"MOV A,[d+X]", {0xE7, 0x20}, {.x = 2}, {{0x22, 0x34}, {0x23, 0x12}, {0x1234, 0x77}},
       {.a = 0x77, .x = 2}, {}, 6},
      {"MOV A,[d]+Y", {0xF7, 0x20}, {.y = 5}, {{0x20, 0x00}, {0x21, 0x30}, {0x3005, 0x88}},
       {.a = 0x88, .y = 5, .psw = N}, {}, 6},
      {"MOV A,(X)+", {0xBF}, {.x = 0x30}, {{0x30, 0x05}}, {.a = 5, .x = 0x31}, {}, 4},
      {"MOV (X)+,A keeps flags", {0xAF}, {.a = 0x66, .x = 0x40, .psw = Z}, {},
       {.a = 0x66, .x = 0x41, .psw = Z}, {{0x40, 0x66}}, 4},
      {"MOV d,#imm", {0x8F, 0x5A, 0x30}, {}, {}, {}, {{0x30, 0x5A}}, 5},
      {"MOV dd,ds keeps flags", {0xFA, 0x10, 0x20}, {}, {{0x10, 0xAB}}, {}, {{0x20, 0xAB}}, 5},
      {"MOV !a+X,A", {0xD5, 0x00, 0x20}, {.a = 0x12, .x = 1}, {}, {.a = 0x12, .x = 1},
       {{0x2001, 0x12}}, 6},
      {"MOV [d]+Y,A", {0xD7, 0x20}, {.a = 0x9, .y = 1}, {{0x20, 0xFF}, {0x21, 0x20}},
       {.a = 0x9, .y = 1}, {{0x2100, 0x09}}, 7},
      {"MOV d+Y,X", {0xD9, 0x10}, {.x = 0x3C, .y = 2}, {}, {.x = 0x3C, .y = 2}, {{0x12, 0x3C}}, 5},
      {"MOV Y,!a", {0xEC, 0x00, 0x30}, {}, {{0x3000, 0xF0}}, {.y = 0xF0, .psw = N}, {}, 4},
      {"MOV X,d+Y", {0xF9, 0x10}, {.y = 1}, {{0x11, 0x00}}, {.y = 1, .psw = Z}, {}, 4},
      {"MOV X,SP", {0x9D}, {}, {}, {.x = 0xEF, .psw = N}, {}, 2},
      {"MOV SP,X sets no flags", {0xBD}, {.x = 0x80}, {}, {.x = 0x80, .sp = 0x80}, {}, 2},
      {"MOV Y,A", {0xFD}, {.y = 7, .psw = N}, {}, {.psw = Z}, {}, 2},
  });
}

// For subtraction, carry set means no borrow: 0x30 - 0x10 with C clear gives 0x1F. H follows the
// same sense for the low nibble, so 0x50 - 0x20 with C set ends with H set, while the 0x1F case
// ends with it clear. Compares change only N, Z and C, and INC and DEC leave the carry as it was.
TEST(Spc700, Arithmetic) {
  RunAll({
      {"ADC overflow and half carry", {0x88, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .psw = N | V | H}, {}, 2},
      {"ADC carry in and out", {0x88, 0xFF}, {.a = 0x01, .psw = C}, {}, {.a = 0x01, .psw = H | C}, {}, 2},
      {"SBC borrow", {0xA8, 0x01}, {.a = 0x00, .psw = C}, {}, {.a = 0xFF, .psw = N}, {}, 2},
      {"SBC overflow", {0xA8, 0x01}, {.a = 0x80, .psw = C}, {}, {.a = 0x7F, .psw = V | C}, {}, 2},
      {"SBC without carry takes one more", {0xA8, 0x10}, {.a = 0x30}, {}, {.a = 0x1F, .psw = C}, {}, 2},
      {"CMP equal", {0x68, 0x05}, {.a = 5}, {}, {.a = 5, .psw = Z | C}, {}, 2},
      {"CMP less", {0x68, 0x05}, {.a = 4}, {}, {.a = 4, .psw = N}, {}, 2},
      {"CMP X,#imm", {0xC8, 0x10}, {.x = 0x20}, {}, {.x = 0x20, .psw = C}, {}, 2},
      {"CMP Y,!a", {0x5E, 0x00, 0x30}, {.y = 0x10}, {{0x3000, 0x10}}, {.y = 0x10, .psw = Z | C}, {}, 4},
      {"AND A,#imm", {0x28, 0x0F}, {.a = 0xF3}, {}, {.a = 0x03}, {}, 2},
      {"OR A,#imm", {0x08, 0x80}, {.a = 0x01}, {}, {.a = 0x81, .psw = N}, {}, 2},
      {"EOR A,#imm", {0x48, 0xFF}, {.a = 0xFF}, {}, {.psw = Z}, {}, 2},
      {"OR dd,ds", {0x09, 0x10, 0x20}, {}, {{0x10, 0x0F}, {0x20, 0xF0}}, {.psw = N}, {{0x20, 0xFF}}, 6},
      {"CMP dd,ds leaves memory", {0x69, 0x10, 0x20}, {}, {{0x10, 5}, {0x20, 5}}, {.psw = Z | C},
       {{0x20, 5}}, 6},
      {"ADC (X),(Y)", {0x99}, {.x = 0x10, .y = 0x11, .psw = C}, {{0x10, 0x10}, {0x11, 0x20}},
       {.x = 0x10, .y = 0x11}, {{0x10, 0x31}}, 5},
      {"AND d,#imm", {0x38, 0x0F, 0x30}, {}, {{0x30, 0xAB}}, {}, {{0x30, 0x0B}}, 5},
      {"SBC A,[d+X]", {0xA7, 0x10}, {.a = 0x50, .x = 0, .psw = C}, {{0x10, 0x00}, {0x11, 0x30}, {0x3000, 0x20}},
       {.a = 0x30, .psw = H | C}, {}, 6},
      {"ASL A", {0x1C}, {.a = 0x81}, {}, {.a = 0x02, .psw = C}, {}, 2},
      {"ROL A takes the carry", {0x3C}, {.a = 0x40, .psw = C}, {}, {.a = 0x81, .psw = N}, {}, 2},
      {"LSR d", {0x4B, 0x10}, {}, {{0x10, 0x01}}, {.psw = Z | C}, {{0x10, 0x00}}, 4},
      {"ROR !a", {0x6C, 0x00, 0x20}, {.psw = C}, {{0x2000, 0x02}}, {.psw = N}, {{0x2000, 0x81}}, 5},
      {"ASL d+X", {0x1B, 0x10}, {.x = 1}, {{0x11, 0x40}}, {.x = 1, .psw = N}, {{0x11, 0x80}}, 5},
      {"INC d keeps the carry", {0xAB, 0x10}, {.psw = C}, {{0x10, 0xFF}}, {.psw = Z | C}, {{0x10, 0x00}}, 4},
      {"INC d+X", {0xBB, 0x10}, {.x = 1}, {{0x11, 0x7F}}, {.x = 1, .psw = N}, {{0x11, 0x80}}, 5},
      {"DEC !a", {0x8C, 0x00, 0x20}, {}, {{0x2000, 0x01}}, {.psw = Z}, {{0x2000, 0x00}}, 5},
      {"DEC X", {0x1D}, {}, {}, {.x = 0xFF, .psw = N}, {}, 2},
      {"INC Y", {0xFC}, {.y = 0x7F}, {}, {.y = 0x80, .psw = N}, {}, 2},
      {"XCN", {0x9F}, {.a = 0x12}, {}, {.a = 0x21}, {}, 5},
  });
}

// MUL puts the high byte in Y and takes N and Z from it: 0x02 * 0x10 = 0x0020 sets Z although A is
// 0x20. DIV leaves the quotient in A and the remainder in Y: 0x1234 / 0x56 = 0x36, remainder 0x10.
// Its H flag compares the low nibbles of Y and X, so Y 0x03 against X 0x12 sets it (3 >= 2). DAA
// adds 0x06 and 0x60 independently: 0x9A + 0x66 wraps to 0x00 with carry.
TEST(Spc700, MultiplyDivideDecimal) {
  RunAll({
      {"MUL YA", {0xCF}, {.a = 0x34, .y = 0x12}, {}, {.a = 0xA8, .y = 0x03}, {}, 9},
      {"MUL flags come from Y", {0xCF}, {.a = 0xFF, .y = 0xFF}, {}, {.a = 0x01, .y = 0xFE, .psw = N}, {}, 9},
      {"MUL Z from Y only", {0xCF}, {.a = 0x10, .y = 0x02}, {}, {.a = 0x20, .y = 0x00, .psw = Z}, {}, 9},
      {"DIV YA,X", {0x9E}, {.a = 0x34, .x = 0x56, .y = 0x12}, {}, {.a = 0x36, .x = 0x56, .y = 0x10}, {}, 12},
      {"DIV half flag from the low nibbles", {0x9E}, {.a = 0x00, .x = 0x12, .y = 0x03}, {},
       {.a = 0x2A, .x = 0x12, .y = 0x0C, .psw = H}, {}, 12},
      // Quotients past 8 bits come out of the divider as the hardware's.
      {"DIV overflow", {0x9E}, {.a = 0x00, .x = 0x10, .y = 0x50}, {},
       {.a = 0xCC, .x = 0x10, .y = 0x40, .psw = N | V | H}, {}, 12},
      {"DIV by zero", {0x9E}, {.a = 0x34, .x = 0x00, .y = 0x12}, {},
       {.a = 0xED, .x = 0x00, .y = 0x34, .psw = N | V | H}, {}, 12},
      {"DAA low digit", {0xDF}, {.a = 0x1A}, {}, {.a = 0x20}, {}, 3},
      {"DAA both digits", {0xDF}, {.a = 0x9A}, {}, {.a = 0x00, .psw = Z | C}, {}, 3},
      {"DAA half carry", {0xDF}, {.a = 0x12, .psw = H}, {}, {.a = 0x18, .psw = H}, {}, 3},
      {"DAS low digit", {0xBE}, {.a = 0x0F, .psw = C}, {}, {.a = 0x09, .psw = C}, {}, 3},
      {"DAS borrow", {0xBE}, {.a = 0xFF}, {}, {.a = 0x99, .psw = N}, {}, 3},
  });
}

// YA is a 16-bit value with A as the low byte. Z covers both bytes, and H comes from the high
// byte's low nibble: 0x1000 - 1 = 0x0FFF borrows there and clears H, while 0x1005 - 1 = 0x1004
// does not and sets it. SUBW ignores the incoming carry, so 0 - 1 with C clear is 0xFFFF, not
// 0xFFFE. The second byte of a direct-page word wraps too: with P set, 0x1FF is followed by 0x100.
TEST(Spc700, WordInstructions) {
  RunAll({
      {"MOVW YA,d", {0xBA, 0x10}, {}, {{0x10, 0x00}, {0x11, 0x80}}, {.a = 0x00, .y = 0x80, .psw = N}, {}, 5},
      {"MOVW YA,d zero", {0xBA, 0x10}, {.psw = N}, {}, {.psw = Z}, {}, 5},
      {"MOVW d,YA", {0xDA, 0x20}, {.a = 0x34, .y = 0x12}, {}, {.a = 0x34, .y = 0x12},
       {{0x20, 0x34}, {0x21, 0x12}}, 5},
      {"MOVW d,YA wraps in the page", {0xDA, 0xFF}, {.a = 0x34, .y = 0x12, .psw = P}, {},
       {.a = 0x34, .y = 0x12, .psw = P}, {{0x1FF, 0x34}, {0x100, 0x12}}, 5},
      {"INCW", {0x3A, 0x10}, {}, {{0x10, 0xFF}, {0x11, 0xFF}}, {.psw = Z}, {{0x10, 0}, {0x11, 0}}, 6},
      {"DECW", {0x1A, 0x10}, {}, {}, {.psw = N}, {{0x10, 0xFF}, {0x11, 0xFF}}, 6},
      {"INCW carries into the high byte", {0x3A, 0x10}, {}, {{0x10, 0xFF}, {0x11, 0x00}}, {},
       {{0x10, 0x00}, {0x11, 0x01}}, 6},
      {"ADDW overflow", {0x7A, 0x10}, {.a = 0xFF, .y = 0x7F}, {{0x10, 0x01}},
       {.a = 0x00, .y = 0x80, .psw = N | V | H}, {}, 5},
      {"ADDW carry", {0x7A, 0x10}, {.a = 0xFF, .y = 0xFF}, {{0x10, 0x01}}, {.psw = H | Z | C}, {}, 5},
      {"SUBW borrow", {0x9A, 0x10}, {}, {{0x10, 0x01}}, {.a = 0xFF, .y = 0xFF, .psw = N}, {}, 5},
      {"SUBW half borrow", {0x9A, 0x10}, {.a = 0x00, .y = 0x10}, {{0x10, 0x01}},
       {.a = 0xFF, .y = 0x0F, .psw = C}, {}, 5},
      {"SUBW no half borrow", {0x9A, 0x10}, {.a = 0x05, .y = 0x10}, {{0x10, 0x01}},
       {.a = 0x04, .y = 0x10, .psw = H | C}, {}, 5},
      {"CMPW equal", {0x5A, 0x10}, {.a = 0x34, .y = 0x12}, {{0x10, 0x34}, {0x11, 0x12}},
       {.a = 0x34, .y = 0x12, .psw = Z | C}, {}, 4},
      {"CMPW less", {0x5A, 0x10}, {.a = 0x34, .y = 0x12}, {{0x10, 0x35}, {0x11, 0x12}},
       {.a = 0x34, .y = 0x12, .psw = N}, {}, 4},
  });
}

// The top three bits of a SET1, CLR1, BBS or BBC opcode choose the bit, so 0x62 is bit 3. TSET1
// and TCLR1 take their flags from comparing A with the old memory byte, not from the AND of the
// two: 0x0F against 0xF0 leaves Z clear although they share no bits.
TEST(Spc700, BitInstructions) {
  // The bit operand 0xA123: address 0x0123, bit 5.
  RunAll({
      {"SET1 d.3", {0x62, 0x10}, {}, {}, {}, {{0x10, 0x08}}, 4},
      {"CLR1 d.7", {0xF2, 0x10}, {}, {{0x10, 0xFF}}, {}, {{0x10, 0x7F}}, 4},
      {"BBS d.0 taken", {0x03, 0x10, 0x05}, {}, {{0x10, 0x01}}, {}, {}, 7, 0x208},
      {"BBS d.0 not taken", {0x03, 0x10, 0x05}, {}, {{0x10, 0xFE}}, {}, {}, 5},
      {"BBC d.7 taken backwards", {0xF3, 0x10, 0xFE}, {}, {{0x10, 0x7F}}, {}, {}, 7, 0x201},
      {"TSET1", {0x0E, 0x00, 0x30}, {.a = 0x0F}, {{0x3000, 0xF0}}, {.a = 0x0F}, {{0x3000, 0xFF}}, 6},
      {"TCLR1", {0x4E, 0x00, 0x30}, {.a = 0x0F}, {{0x3000, 0x0F}}, {.a = 0x0F, .psw = Z},
       {{0x3000, 0x00}}, 6},
      {"OR1 C,m.b", {0x0A, 0x23, 0xA1}, {}, {{0x123, 0x20}}, {.psw = C}, {}, 5},
      {"OR1 C,/m.b", {0x2A, 0x23, 0xA1}, {}, {{0x123, 0x20}}, {}, {}, 5},
      {"AND1 C,m.b", {0x4A, 0x23, 0xA1}, {.psw = C}, {{0x123, 0xDF}}, {}, {}, 4},
      {"AND1 C,/m.b", {0x6A, 0x23, 0xA1}, {.psw = C}, {{0x123, 0xDF}}, {.psw = C}, {}, 4},
      {"EOR1 C,m.b", {0x8A, 0x23, 0xA1}, {.psw = C}, {{0x123, 0x20}}, {}, {}, 5},
      {"MOV1 C,m.b", {0xAA, 0x23, 0xA1}, {}, {{0x123, 0x20}}, {.psw = C}, {}, 4},
      {"MOV1 m.b,C", {0xCA, 0x23, 0xA1}, {.psw = C}, {{0x123, 0x01}}, {.psw = C}, {{0x123, 0x21}}, 6},
      {"NOT1 m.b", {0xEA, 0x23, 0xA1}, {}, {{0x123, 0xFF}}, {}, {{0x123, 0xDF}}, 5},
  });
}

// Offsets are signed and count from the end of the instruction: 0x202 + 0x10 = 0x212, and 0x80
// goes back to 0x182. A taken conditional branch costs two cycles more than one that falls
// through. CBNE and DBNZ leave the flags untouched, even when the values are equal or the count
// reaches zero.
TEST(Spc700, BranchesAndLoops) {
  RunAll({
      {"BNE taken", {0xD0, 0x10}, {}, {}, {}, {}, 4, 0x212},
      {"BEQ not taken", {0xF0, 0x10}, {}, {}, {}, {}, 2},
      {"BMI taken backwards", {0x30, 0x80}, {.psw = N}, {}, {.psw = N}, {}, 4, 0x182},
      {"BPL not taken", {0x10, 0x10}, {.psw = N}, {}, {.psw = N}, {}, 2},
      {"BCS taken", {0xB0, 0x02}, {.psw = C}, {}, {.psw = C}, {}, 4, 0x204},
      {"BCC taken", {0x90, 0x02}, {}, {}, {}, {}, 4, 0x204},
      {"BVS taken", {0x70, 0x02}, {.psw = V}, {}, {.psw = V}, {}, 4, 0x204},
      {"BVC not taken", {0x50, 0x02}, {.psw = V}, {}, {.psw = V}, {}, 2},
      {"BRA", {0x2F, 0x7F}, {}, {}, {}, {}, 4, 0x281},
      {"CBNE d taken", {0x2E, 0x10, 0x04}, {.a = 1}, {{0x10, 2}}, {.a = 1}, {}, 7, 0x207},
      {"CBNE d not taken", {0x2E, 0x10, 0x04}, {.a = 2}, {{0x10, 2}}, {.a = 2}, {}, 5},
      {"CBNE d+X taken", {0xDE, 0x0F, 0x04}, {.a = 1, .x = 1}, {{0x10, 2}}, {.a = 1, .x = 1}, {}, 8, 0x207},
      {"DBNZ d taken", {0x6E, 0x10, 0xFD}, {}, {{0x10, 2}}, {}, {{0x10, 1}}, 7, 0x200},
      {"DBNZ d to zero", {0x6E, 0x10, 0xFD}, {}, {{0x10, 1}}, {}, {{0x10, 0}}, 5},
      {"DBNZ Y taken", {0xFE, 0xFE}, {.y = 2}, {}, {.y = 1}, {}, 6, 0x200},
      {"DBNZ Y to zero keeps flags", {0xFE, 0xFE}, {.y = 1, .psw = N}, {}, {.psw = N}, {}, 4},
      {"JMP !a", {0x5F, 0x34, 0x12}, {}, {}, {}, {}, 3, 0x1234},
      {"JMP [!a+X]", {0x1F, 0x00, 0x30}, {.x = 2}, {{0x3002, 0x78}, {0x3003, 0x56}}, {.x = 2}, {}, 6, 0x5678},
  });
}

// A push stores at 0x100 + SP and then decrements SP, so return addresses go high byte first: from
// 0xEF, 0x02 lands at 0x1EF and 0x03 at 0x1EE. TCALL n reads its vector at 0xFFDE - 2n, which
// gives 0xFFDC for 1 and 0xFFC0 for 15. BRK pushes the PSW as it was, and only then sets B and
// clears I.
TEST(Spc700, StackCallsAndFlags) {
  RunAll({
      {"CALL", {0x3F, 0x00, 0x30}, {}, {}, {.sp = 0xED}, {{0x1EF, 0x02}, {0x1EE, 0x03}}, 8, 0x3000},
      {"RET", {0x6F}, {.sp = 0xED}, {{0x1EE, 0x03}, {0x1EF, 0x02}}, {}, {}, 5, 0x0203},
      {"PCALL", {0x4F, 0x10}, {}, {}, {.sp = 0xED}, {{0x1EF, 0x02}, {0x1EE, 0x02}}, 6, 0xFF10},
      {"TCALL 1", {0x11}, {}, {{0xFFDC, 0x00}, {0xFFDD, 0x40}}, {.sp = 0xED},
       {{0x1EF, 0x02}, {0x1EE, 0x01}}, 8, 0x4000},
      {"TCALL 15", {0xF1}, {}, {{0xFFC0, 0x00}, {0xFFC1, 0x41}}, {.sp = 0xED}, {}, 8, 0x4100},
      {"BRK", {0x0F}, {.psw = I | C}, {{0xFFDE, 0x00}, {0xFFDF, 0x50}}, {.sp = 0xEC, .psw = B | C},
       {{0x1EF, 0x02}, {0x1EE, 0x01}, {0x1ED, I | C}}, 8, 0x5000},
      {"RETI", {0x7F}, {.sp = 0xEC}, {{0x1ED, 0xC3}, {0x1EE, 0x34}, {0x1EF, 0x12}},
       {.psw = 0xC3}, {}, 6, 0x1234},
      {"PUSH PSW", {0x0D}, {.psw = N | C}, {}, {.sp = 0xEE, .psw = N | C}, {{0x1EF, N | C}}, 4},
      {"POP PSW sets P", {0x8E}, {.sp = 0xEE}, {{0x1EF, P | H}}, {.psw = P | H}, {}, 4},
      {"PUSH A", {0x2D}, {.a = 0x11}, {}, {.a = 0x11, .sp = 0xEE}, {{0x1EF, 0x11}}, 4},
      {"POP X sets no flags", {0xCE}, {.sp = 0xEE}, {{0x1EF, 0x80}}, {.x = 0x80}, {}, 4},
      {"PUSH wraps in page 1", {0x6D}, {.y = 0x5, .sp = 0x00}, {}, {.y = 0x5, .sp = 0xFF}, {{0x100, 0x05}}, 4},
      {"NOP", {0x00}, {}, {}, {}, {}, 2},
      {"CLRC", {0x60}, {.psw = C | Z}, {}, {.psw = Z}, {}, 2},
      {"SETC", {0x80}, {}, {}, {.psw = C}, {}, 2},
      {"NOTC", {0xED}, {.psw = C}, {}, {}, {}, 3},
      {"CLRV clears V and H", {0xE0}, {.psw = V | H | C}, {}, {.psw = C}, {}, 2},
      {"SETP", {0x40}, {}, {}, {.psw = P}, {}, 2},
      {"CLRP", {0x20}, {.psw = P | N}, {}, {.psw = N}, {}, 2},
      {"EI", {0xA0}, {}, {}, {.psw = I}, {}, 3},
      {"DI", {0xC0}, {.psw = I}, {}, {}, {}, 3},
  });
}

// SLEEP takes its three cycles once and sets the halted flag. After that CpuRun still moves the
// clock to the requested time but executes nothing, so pc stays just behind the opcode.
TEST(Spc700, SleepHaltsUntilReset) {
  FreshUnit();
  g_unit.ram[0x200] = 0xEF;  // SLEEP
  g_unit.ram[0x201] = 0xBC;  // INC A, never reached
  g_cpu.pc = 0x200;
  EXPECT_EQ(CpuStep(), 3);
  uint64_t before = g_unit.clock;
  CpuRun(before + 1000);
  EXPECT_EQ(g_unit.clock, before + 1000);
  EXPECT_EQ(g_cpu.a, 0);
  EXPECT_EQ(g_cpu.pc, 0x201);
  UnitReset();
  EXPECT_FALSE(g_cpu.halted);
}

// ---- timers ----------------------------------------------------------------------

TEST(ApuTimers, CountAtTheirRatesAndClearOnRead) {
  struct Case {
    int timer, target;
    uint64_t cyclesPerCount;
  };
  // Timers 0 and 1 step every 128 cycles and timer 2 every 16; the target divides that rate
  // further. A target of 0 acts as 256, the full range of the 8-bit stage.
  for (Case c : {Case{0, 4, 128 * 4}, Case{1, 100, 128 * 100}, Case{2, 10, 16 * 10},
                 Case{2, 0, 16 * 256}, Case{0, 0, 128 * 256}}) {
    SCOPED_TRACE(c.timer);
    SCOPED_TRACE(c.target);
    FreshUnit();
    // The last argument is the time of the access in cycles, so the test can jump ahead without
    // running the CPU. Each timer has its target at 0xFA + n, its enable bit at bit n of 0xF1 and
    // its counter at 0xFD + n.
    IoWrite(uint16_t(0xFA + c.timer), uint8_t(c.target), 0);
    IoWrite(0xF1, uint8_t(1 << c.timer), 0);
    const uint16_t port = uint16_t(0xFD + c.timer);
    // One cycle before the third count only two have happened. The read clears the counter but not
    // the progress towards the next count, which is why one more cycle is enough to read 1 below.
    EXPECT_EQ(IoRead(port, 3 * c.cyclesPerCount - 1), 2);
    EXPECT_EQ(IoRead(port, 3 * c.cyclesPerCount - 1), 0) << "a read clears the counter";
    EXPECT_EQ(IoRead(port, 3 * c.cyclesPerCount), 1);
    // The counter is four bits wide.
    EXPECT_EQ(IoRead(port, 20 * c.cyclesPerCount), 17 & 15);
  }
}

// With target 2 a count takes 2 * 128 = 256 cycles, so the times below are whole periods except
// for the + 255, which stops one cycle short.
TEST(ApuTimers, EnableEdgeRestartsAndStopHolds) {
  FreshUnit();
  IoWrite(0xFA, 2, 0);
  IoWrite(0xF1, 0x01, 0);
  IoWrite(0xF1, 0x00, 128 * 2 * 3);  // three counts, then stopped
  EXPECT_EQ(IoRead(0xFD, 128 * 2 * 10), 3) << "a stopped timer keeps its count";
  IoWrite(0xF1, 0x00, 128 * 2 * 10);
  IoWrite(0xF1, 0x01, 128 * 2 * 10);  // 0 -> 1 restarts stage and counter
  EXPECT_EQ(IoRead(0xFD, 128 * 2 * 10 + 255), 0);
  EXPECT_EQ(IoRead(0xFD, 128 * 2 * 11), 1);
  // Writing 1 again while running restarts nothing.
  IoWrite(0xF1, 0x01, 128 * 2 * 11);
  // The counter was cleared by the read at period 11, so exactly one new count is due here. A
  // restart by the repeated write could not be told from this read alone if it fell mid-period;
  // here it falls on a boundary.
  EXPECT_EQ(IoRead(0xFD, 128 * 2 * 12), 1);
}

// The stage is compared for equality with the target. Lowered from 10 to 4 while at 8, the stage
// needs 248 steps to wrap to 0 and 4 more to match, 252 in all; at 251 nothing has been counted
// yet.
TEST(ApuTimers, TargetBelowTheStageWaitsForTheWrap) {
  FreshUnit();
  IoWrite(0xFC, 10, 0);
  IoWrite(0xF1, 0x04, 0);
  IoWrite(0xFC, 4, 16 * 8);  // stage 8 is past the new target
  EXPECT_EQ(IoRead(0xFF, 16 * (8 + 251)), 0);
  EXPECT_EQ(IoRead(0xFF, 16 * (8 + 252)), 1);
}

// A program waits for timer 0 through the CPU: the 8th tick comes after
// 8 * 128 cycles, give or take where the 8 kHz divider stood.
TEST(ApuTimers, ProgramWaitsForTheCounter) {
  FreshUnit();
  const uint8_t code[] = {
      0x8F, 0x08, 0xFA,  // mov $FA,#8
      0x8F, 0x01, 0xF1,  // mov $F1,#1
      0xE4, 0xFD,        // loop: mov a,$FD
      0xF0, 0xFC,        // beq loop
      0xC4, 0xFD,        // mov $FD,a  (its read clears the counter again)
      0xEF,              // sleep
  };
  std::memcpy(g_unit.ram + 0x200, code, sizeof code);
  g_cpu.pc = 0x200;
  while (!g_cpu.halted && g_unit.clock < 10000) CpuStep();
  // A holds the counter value that ended the loop. If the timer never counted, the cycle limit
  // would stop the stepping with A still 0 and this would fail instead of hanging.
  EXPECT_EQ(g_cpu.a, 1);
  // The two setup stores take 10 cycles. The first tick may come almost at once, so only seven
  // full 128-cycle ticks are certain.
  EXPECT_GE(g_unit.clock, 7u * 128 + 10);
  EXPECT_LE(g_unit.clock, 8u * 128 + 20);
  EXPECT_EQ(g_unit.timers[0].counter, 0);
}

// MOV d,A performs a read of its destination before the write, and on 0xFD that read clears the
// counter. Programs can therefore reset a counter with a store, as the wait program above does.
TEST(ApuTimers, StoresReadTheirDestinationFirst) {
  FreshUnit();
  // Set directly in the timer state, since this test needs a nonzero count without letting any
  // time pass.
  g_unit.timers[0].counter = 5;
  g_unit.ram[0x200] = 0xC4;  // mov $FD,a
  g_unit.ram[0x201] = 0xFD;
  g_cpu.pc = 0x200;
  CpuStep();
  EXPECT_EQ(g_unit.timers[0].counter, 0);
}

// ---- I/O registers and the ROM -----------------------------------------------------

TEST(ApuIo, PortsReadTheSnapshotAndWritesGoOut) {
  UnitReset();
  g_unit.ram[0xF4] = 0x11;
  g_unit.ram[0xF5] = 0x22;
  g_unit.ram[0xF6] = 0x33;
  g_unit.ram[0xF7] = 0x44;
  g_unit.ram[0xF1] = 0x00;
  // UnitFix takes the register state from the bytes at 0xF0-0xFF, so they must be filled in before
  // this call.
  UnitFix(0x0200, 0, 0, 0, 0, 0xEF);
  EXPECT_EQ(CpuRead(0xF4, 0), 0x11);
  EXPECT_EQ(CpuRead(0xF7, 0), 0x44);
  CpuWrite(0xF5, 0x99, 0);
  // Each port has two independent sides: a CPU write lands in outPorts, while a CPU read returns
  // the incoming value. The write therefore does not change what the next read of the same port
  // gives.
  EXPECT_EQ(g_unit.outPorts[1], 0x99);
  EXPECT_EQ(CpuRead(0xF5, 0), 0x22) << "the SPC700 reads what the other side wrote";
  CpuWrite(0xF1, 0x10, 0);  // clear ports 0 and 1
  EXPECT_EQ(CpuRead(0xF4, 0), 0);
  EXPECT_EQ(CpuRead(0xF5, 0), 0);
  // Bit 4 of 0xF1 clears only the incoming ports 0 and 1; ports 2 and 3 stay until bit 5 is
  // written.
  EXPECT_EQ(CpuRead(0xF6, 0), 0x33);
  CpuWrite(0xF1, 0x20, 0);
  EXPECT_EQ(CpuRead(0xF6, 0), 0);
}

TEST(ApuIo, DspPortsAndWriteOnlyRegisters) {
  UnitReset();
  // 0xF2 selects a DSP register and 0xF3 accesses its data, so the order of the two writes
  // matters.
  CpuWrite(0xF2, 0x0C, 0);  // MVOLL
  CpuWrite(0xF3, 0x55, 0);
  EXPECT_EQ(g_dsp.regs[0x0C], 0x55);
  EXPECT_EQ(CpuRead(0xF2, 0), 0x0C);
  EXPECT_EQ(CpuRead(0xF3, 0), 0x55);
  // 0x8C with the top bit dropped is 0x0C, so a read finds the 0x55 written earlier, and the 0x66
  // must not replace it.
  CpuWrite(0xF2, 0x8C, 0);  // above 0x7F: reads mirror, writes are ignored
  CpuWrite(0xF3, 0x66, 0);
  EXPECT_EQ(g_dsp.regs[0x0C], 0x55);
  EXPECT_EQ(CpuRead(0xF3, 0), 0x55);
  CpuWrite(0xFA, 0x20, 0);
  EXPECT_EQ(CpuRead(0xFA, 0), 0) << "timer targets are write-only";
  CpuWrite(0xF8, 0x77, 0);
  EXPECT_EQ(CpuRead(0xF8, 0), 0x77) << "0xF8-0xF9 are plain RAM";
}

TEST(ApuIo, RomHidesTheRamBeneathFromTheCpuOnly) {
  UnitReset();
  EXPECT_TRUE(g_unit.romMapped);
  EXPECT_EQ(CpuRead(0xFFC0, 0), BOOT_ROM[0]);
  // The reset vector at 0xFFFE is little-endian, so these two bytes point to 0xFFC0, the start of
  // the ROM.
  EXPECT_EQ(CpuRead(0xFFFE, 0), 0xC0);
  EXPECT_EQ(CpuRead(0xFFFF, 0), 0xFF);
  // The write passes through to the RAM under the ROM. It shows up on the DSP side at once, and on
  // the CPU side only after bit 7 of 0xF1 is cleared.
  CpuWrite(0xFFC0, 0x55, 0);
  EXPECT_EQ(CpuRead(0xFFC0, 0), BOOT_ROM[0]);
  EXPECT_EQ(DspRamRead(0xFFC0), 0x55) << "the DSP sees the RAM";
  CpuWrite(0xF1, 0x00, 0);
  EXPECT_EQ(CpuRead(0xFFC0, 0), 0x55);
  CpuWrite(0xF1, 0x80, 0);
  EXPECT_EQ(CpuRead(0xFFC0, 0), BOOT_ROM[0]);
  EXPECT_EQ(DspRamRead(0xFFC0), 0x55);
}

// Builds a saved state by hand and checks that UnitFix turns it into a running unit. The register
// bytes must be in place before the call, because that is when they are read.
TEST(ApuIo, FixRestoresRegistersTimersAndTheRamBeneathTheRom) {
  UnitReset();
  uint8_t* io = g_unit.ram + 0xF0;
  io[1] = 0x81;  // timer 0 on, ROM mapped
  io[2] = 0x4C;
  io[0xA] = 3;
  io[0xD] = 0x25;  // the counter keeps its low four bits
  // The two fills differ so that the checks can tell which one ends up under the ROM. It has to be
  // the extraRam copy, 0x5B; the 0xAA bytes stand where the ROM was visible and are dropped.
  std::memset(g_unit.ram + 0xFFC0, 0xAA, 64);  // what the dump had on top
  std::memset(g_unit.extraRam, 0x5B, 64);      // the RAM beneath the ROM
  // The register arguments run pc, a, y, x, psw, sp: Y comes before X.
  UnitFix(0x1234, 1, 2, 3, 0x42, 0xCF);
  EXPECT_EQ(g_cpu.pc, 0x1234);
  EXPECT_EQ(g_cpu.a, 1);
  EXPECT_EQ(g_cpu.y, 2);
  EXPECT_EQ(g_cpu.x, 3);
  EXPECT_EQ(g_cpu.psw, 0x42);
  EXPECT_EQ(g_cpu.sp, 0xCF);
  EXPECT_EQ(CpuRead(0xF2, 0), 0x4C);
  EXPECT_EQ(CpuRead(0xFFC0, 0), BOOT_ROM[0]);
  EXPECT_EQ(DspRamRead(0xFFC0), 0x5B);
  const uint64_t now = g_unit.clock;
  // A count takes 128 * 3 cycles, so two periods add 2 to the restored 5. The restored enable bit
  // must not act as a 0 -> 1 edge, or the 5 would be lost.
  EXPECT_EQ(IoRead(0xFD, now + 128 * 3 * 2), (5 + 2) & 15);
  CpuWrite(0xF1, 0x00, now);
  EXPECT_EQ(CpuRead(0xFFFF, now), 0x5B);
}

// ---- the boot routine ---------------------------------------------------------------

// Steps the CPU until `done` holds; false when it takes too long.
template <typename F>
bool RunUntil(F done, uint64_t maxCycles = 200000) {
  // The limit is relative to the current clock, so calls can follow one another. The condition is
  // tested before each step, and a condition that already holds runs no instruction.
  uint64_t limit = g_unit.clock + maxCycles;
  while (!done()) {
    if (g_unit.clock > limit) return false;
    CpuStep();
  }
  return true;
}

TEST(ApuBootRoutine, ClearsPageZeroAnnouncesItselfAndRunsAnUpload) {
  UnitReset();
  // Nonzero filler, so that the zero check below proves the routine cleared the page and did not
  // just find it empty.
  std::memset(g_unit.ram, 0x55, 0x100);
  ASSERT_TRUE(RunUntil([] { return g_unit.outPorts[0] == 0xAA && g_unit.outPorts[1] == 0xBB; }));
  EXPECT_EQ(g_cpu.sp, 0xEF);
  // Stops below 0xF0, where the I/O registers begin.
  for (int i = 0; i < 0xF0; ++i) ASSERT_EQ(g_unit.ram[i], 0) << i;
  // Nothing happens until the other side answers.
  CpuRun(g_unit.clock + 5000);
  // The program counter still lies in the routine's waiting loop after 5000 more cycles.
  EXPECT_GE(g_cpu.pc, 0xFFD0);
  EXPECT_LE(g_cpu.pc, 0xFFD6);

  // Two blocks: 300 bytes of data at 0x0400, then a program at 0x0300 that
  // shows the data's last byte on port 3; then run it.
  std::vector<uint8_t> data(300);
  // The data is longer than 256 bytes so that the 8-bit index wraps and the upload crosses into
  // page 5. The last byte lies at 0x400 + 299 = 0x52B, the address the program reads.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  const std::vector<uint8_t> program = {
      0xE5, 0x2B, 0x05,  // mov a,$052B
      0xC4, 0xF7,        // mov $F7,a
      0xEF,              // sleep
  };
  uint8_t port0 = 0xCC;
  // Sends one block by handshake: the address on ports 2 and 3, a nonzero value on port 1 to mean
  // "data follows", then the start value on port 0. The routine echoes port 0 whenever it has
  // taken something, and the sender waits for each echo before it goes on.
  auto sendBlock = [&](uint16_t addr, const std::vector<uint8_t>& bytes) {
    UnitWriteInPort(2, uint8_t(addr));
    UnitWriteInPort(3, uint8_t(addr >> 8));
    UnitWriteInPort(1, 1);
    // Port 0 is written last because its change is the signal; the address and port 1 must already
    // be valid when the routine sees it.
    UnitWriteInPort(0, port0);
    ASSERT_TRUE(RunUntil([&] { return g_unit.outPorts[0] == port0; }));
    for (size_t i = 0; i < bytes.size(); ++i) {
      UnitWriteInPort(1, bytes[i]);
      // The index follows its data byte for the same reason. Only its low byte is sent, so byte
      // 256 goes out as index 0 again.
      UnitWriteInPort(0, uint8_t(i));
      ASSERT_TRUE(RunUntil([&] { return g_unit.outPorts[0] == uint8_t(i); })) << i;
    }
    // The next start value must be past the index the routine expects, so that it reads as the end
    // of the block and not as another byte. After 300 bytes the last index is 0x2B and the next
    // would be 0x2C; 302 gives 0x2E.
    port0 = uint8_t(bytes.size() + 2);
    // Zero is the index of a block's first byte, so it cannot also serve as the start value.
    if (port0 == 0) port0 = 1;
  };
  sendBlock(0x0400, data);
  sendBlock(0x0300, program);
  UnitWriteInPort(2, 0x00);
  UnitWriteInPort(3, 0x03);
  // Zero on port 1 makes the routine jump to the address on ports 2 and 3 instead of receiving a
  // block there.
  UnitWriteInPort(1, 0);  // jump
  UnitWriteInPort(0, port0);
  ASSERT_TRUE(RunUntil([] { return g_cpu.halted; }));
  EXPECT_EQ(0, std::memcmp(g_unit.ram + 0x400, data.data(), data.size()));
  // Port 3 can hold this byte only if the uploaded program ran and read the uploaded data, so this
  // checks the jump as well as the copy.
  EXPECT_EQ(g_unit.outPorts[3], data[299]);
}

}  // namespace
