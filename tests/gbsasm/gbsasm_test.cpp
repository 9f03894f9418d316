// The assembler's encodings, expressions and errors, the GBS header it packs,
// and the committed example module.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tools/gbsasm/assembler.h"
#include "tools/gbsasm/gbs_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts each error on its own line for failure messages; the result is empty if there are none.
std::string Errors(const gbsasm::Program& p) {
  std::string all;
  for (const std::string& e : p.errors) all += e + "\n";
  return all;
}

// EXPECT is used because ASSERT returns without a value and so needs a void function. After a
// failure the image is still returned, and the caller's comparison runs too.
Bytes Image(const std::string& source) {
  const gbsasm::Program p = gbsasm::AssembleText(source);
  EXPECT_TRUE(p.Ok()) << source << "\n" << Errors(p);
  return p.image;
}

struct Encoding {
  const char* source;
  Bytes bytes;
};

// Opcodes as the SM83 instruction set defines them.
const Encoding kEncodings[] = {
    {"nop", {0x00}},
    {"ld bc, $1234", {0x01, 0x34, 0x12}},
    {"ld (bc), a", {0x02}},
    {"inc bc", {0x03}},
    {"inc b", {0x04}},
    {"dec b", {0x05}},
    {"ld b, $42", {0x06, 0x42}},
    {"rlca", {0x07}},
    {"ld ($C000), sp", {0x08, 0x00, 0xC0}},
    {"add hl, bc", {0x09}},
    {"ld a, [bc]", {0x0A}},
    {"dec bc", {0x0B}},
    {"rrca", {0x0F}},
    {"stop", {0x10, 0x00}},
    {"ld de, 513", {0x11, 0x01, 0x02}},
    {"ld (de), a", {0x12}},
    {"rla", {0x17}},
    {"ld a, (de)", {0x1A}},
    {"rra", {0x1F}},
    {"ld hl, $FF26", {0x21, 0x26, 0xFF}},
    {"ld (hl+), a", {0x22}},
    {"ldi [hl], a", {0x22}},
    {"inc hl", {0x23}},
    {"daa", {0x27}},
    {"add hl, hl", {0x29}},
    {"ld a, (hli)", {0x2A}},
    {"cpl", {0x2F}},
    {"ld sp, $E000", {0x31, 0x00, 0xE0}},
    {"ld (hl-), a", {0x32}},
    {"inc sp", {0x33}},
    {"inc (hl)", {0x34}},
    {"dec (hl)", {0x35}},
    {"ld (hl), $99", {0x36, 0x99}},
    {"scf", {0x37}},
    {"add hl, sp", {0x39}},
    {"ld a, (hl-)", {0x3A}},
    {"dec sp", {0x3B}},
    {"ld a, -1", {0x3E, 0xFF}},
    {"ccf", {0x3F}},
    {"ld b, b", {0x40}},
    {"ld d, (hl)", {0x56}},
    {"ld h, [hl]", {0x66}},
    {"ld (hl), e", {0x73}},
    {"halt", {0x76}},
    {"ld (hl), a", {0x77}},
    {"ld a, l", {0x7D}},
    {"ld a, (hl)", {0x7E}},
    {"add a, c", {0x81}},
    {"add a", {0x87}},
    {"adc a, (hl)", {0x8E}},
    {"sub e", {0x93}},
    {"sub a, e", {0x93}},
    {"sbc a, a", {0x9F}},
    {"and h", {0xA4}},
    {"xor a", {0xAF}},
    {"or (hl)", {0xB6}},
    {"cp l", {0xBD}},
    {"ret nz", {0xC0}},
    {"pop bc", {0xC1}},
    {"jp nz, $1234", {0xC2, 0x34, 0x12}},
    {"jp $1234", {0xC3, 0x34, 0x12}},
    {"call nz, $4000", {0xC4, 0x00, 0x40}},
    {"push bc", {0xC5}},
    {"add a, 5", {0xC6, 0x05}},
    {"rst $00", {0xC7}},
    {"ret z", {0xC8}},
    {"ret", {0xC9}},
    {"jp z, 0", {0xCA, 0x00, 0x00}},
    {"call z, $1234", {0xCC, 0x34, 0x12}},
    {"call $4000", {0xCD, 0x00, 0x40}},
    {"adc a, $10", {0xCE, 0x10}},
    {"rst 8", {0xCF}},
    {"ret nc", {0xD0}},
    {"pop de", {0xD1}},
    {"jp nc, $ABCD", {0xD2, 0xCD, 0xAB}},
    {"call nc, $0102", {0xD4, 0x02, 0x01}},
    {"push de", {0xD5}},
    {"sub 3", {0xD6, 0x03}},
    {"ret c", {0xD8}},
    {"reti", {0xD9}},
    {"jp c, $0150", {0xDA, 0x50, 0x01}},
    {"call c, $0150", {0xDC, 0x50, 0x01}},
    {"sbc a, 1", {0xDE, 0x01}},
    {"ldh ($FF26), a", {0xE0, 0x26}},
    {"ldh ($80), a", {0xE0, 0x80}},
    {"pop hl", {0xE1}},
    {"ld (c), a", {0xE2}},
    {"ld ($FF00+c), a", {0xE2}},
    {"push hl", {0xE5}},
    {"and $0F", {0xE6, 0x0F}},
    {"rst $20", {0xE7}},
    {"add sp, -2", {0xE8, 0xFE}},
    {"jp (hl)", {0xE9}},
    {"jp hl", {0xE9}},
    {"ld ($C123), a", {0xEA, 0x23, 0xC1}},
    {"xor $FF", {0xEE, 0xFF}},
    {"ldh a, ($FF44)", {0xF0, 0x44}},
    {"pop af", {0xF1}},
    {"ld a, (c)", {0xF2}},
    {"di", {0xF3}},
    {"push af", {0xF5}},
    {"or %10000000", {0xF6, 0x80}},
    {"ld hl, sp+4", {0xF8, 0x04}},
    {"ld hl, sp - 1", {0xF8, 0xFF}},
    {"ld sp, hl", {0xF9}},
    {"ld a, [$D000]", {0xFA, 0x00, 0xD0}},
    {"ei", {0xFB}},
    {"cp 10", {0xFE, 0x0A}},
    {"rst $38", {0xFF}},
    {"rlc b", {0xCB, 0x00}},
    {"rrc c", {0xCB, 0x09}},
    {"rl d", {0xCB, 0x12}},
    {"rr (hl)", {0xCB, 0x1E}},
    {"sla c", {0xCB, 0x21}},
    {"sra d", {0xCB, 0x2A}},
    {"swap a", {0xCB, 0x37}},
    {"srl a", {0xCB, 0x3F}},
    {"bit 0, b", {0xCB, 0x40}},
    {"bit 7, h", {0xCB, 0x7C}},
    {"res 0, (hl)", {0xCB, 0x86}},
    {"set 3, a", {0xCB, 0xDF}},
    {"set 7, (hl)", {0xCB, 0xFE}},
};

// Each source is assembled on its own. Operands of 16 bits come out low byte first, as in 01 34 12
// for ld bc, $1234, and alternative spellings such as ld (hl+), a and ldi [hl], a must give the
// same opcode.
TEST(GbsAsm, EncodesInstructions) {
  for (const Encoding& e : kEncodings) {
    EXPECT_EQ(Image(e.source), e.bytes) << e.source;
  }
}

TEST(GbsAsm, LabelsJumpsAndLocalNames) {
  const gbsasm::Program p = gbsasm::AssembleText(R"(
    org $0200
start:
    jr start            ; back to itself
    jr nz, .skip
    nop
.skip:
    call start
    jp .skip
other:
.skip:                  ; a second .skip, local to other
    jr start.skip
    dw end - start, other.skip
end:
)");
  ASSERT_TRUE(p.Ok()) << Errors(p);
  EXPECT_EQ(p.origin, 0x0200);
  // Jump offsets count from the end of the jr. The first, at $0200, ends at $0202 and goes back 2:
  // FE. The last sits at $020B, ends at $020D and returns to $0205, which is -8: F8. The code ends
  // at $0211, so end - start is $11. The plain .skip in jp means the one under start, at $0205.
  EXPECT_EQ(p.image, (Bytes{0x18, 0xFE, 0x20, 0x01, 0x00, 0xCD, 0x00, 0x02, 0xC3, 0x05, 0x02,
                            0x18, 0xF8, 0x11, 0x00, 0x0B, 0x02}));
  EXPECT_EQ(p.symbols.at("start.skip"), 0x0205);
  EXPECT_EQ(p.symbols.at("other.skip"), 0x020B);
}

TEST(GbsAsm, DataConstantsAndExpressions) {
  const gbsasm::Program p = gbsasm::AssembleText(R"(
SIZE = last - first     ; defined before its labels exist
BASE equ $C000
    org $4000
first:
    db 1, -1, "Hi", 'z', $10 + 2 * 3, (7 - 1) / 2, %101, 0x1F, 0b11
    db low(BASE + $34), high(BASE + $1234)
    dw $1234, first + 1, SIZE
    ds 3, $EE
last:
    ld a, (BASE + SIZE)
)");
  ASSERT_TRUE(p.Ok()) << Errors(p);
  // SIZE counts 10 bytes from the first db, 2 from the second, 6 from dw and 3 from ds: 21.
  // Multiplication binds tighter than addition, so $10 + 2 * 3 is $16. BASE + $1234 is $D234,
  // whose high byte is $D2, and the final load reads $C000 + 21, stored as 21, $C0.
  EXPECT_EQ(p.image, (Bytes{1, 0xFF, 'H', 'i', 'z', 0x16, 3, 5, 0x1F, 3, 0x34, 0xD2, 0x34, 0x12,
                            0x01, 0x40, 21, 0, 0xEE, 0xEE, 0xEE, 0xFA, 21, 0xC0}));
  EXPECT_EQ(p.symbols.at("SIZE"), 21);
}

TEST(GbsAsm, IncludesReadBesideTheIncludingFile) {
  const std::map<std::string, std::string> files = {
      {"dir/main.asm", "org $100\n include \"part.asm\"\n db 2\n"},
      {"dir/part.asm", "db 1\n\nbad_opcode\n"}};
  // Stands in for the file system: a path missing from the map gives nullopt, so an include
  // resolved to the wrong folder would show up as a read error.
  auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  gbsasm::Program p = gbsasm::Assemble("dir/main.asm", read);
  ASSERT_EQ(p.errors.size(), 1u) << Errors(p);
  // The name and line are those of the included file, and its blank second line is counted. The
  // path shows that part.asm was looked up in the folder of main.asm.
  EXPECT_EQ(p.errors[0], "dir/part.asm:3: unknown instruction 'bad_opcode'");
  EXPECT_TRUE(p.image.empty());
}

struct ErrorCase {
  const char* source;
  const char* message;  // the whole first error
};

TEST(GbsAsm, ErrorsNameTheLine) {
  // In the jr case the instruction takes 2 bytes and ds 200 more, so far is at 202, or $00CA. The
  // distance is measured from the end of the jr, which gives 200. The org case with a later label
  // fails because the address of that label would depend on the org itself.
  const ErrorCase cases[] = {
      {"nop\nmov a, b", "source:2: unknown instruction 'mov'"},
      {"ld a, missing", "source:1: undefined symbol 'missing'"},
      {"ld a, 256", "source:1: byte value 256 is out of range (-128 to 255)"},
      {"jr nz, far\nds 200\nfar:", "source:1: jump target $00CA is 200 bytes away; jr reaches -128 to 127"},
      {"x:\nx:", "source:2: 'x' is already defined"},
      {"ld (hl), (hl)", "source:1: 'ld (hl), (hl)' is not an instruction"},
      {"push sp", "source:1: 'push sp' is not an instruction"},
      {"bit 8, a", "source:1: bit number 8 is out of range (0 to 7)"},
      {"ldh ($C000), a", "source:1: ldh address $C000 is not in $FF00-$FFFF"},
      {"rst 3", "source:1: rst target must be one of $00, $08, ... $38"},
      {"org $10\nnop\norg $10\nnop", "source:4: overlaps the byte already placed at $0010"},
      {"org later\nlater:", "source:1: org needs a value defined above this line"},
      {"org $FFFF\ndw 1", "source:2: code runs past address $FFFF"},
      {"db 1,,2", "source:1: empty operand"},
      {"db 1 +", "source:1: expression ends too early"},
      {"include \"none.asm\"", "source:1: cannot read included file 'none.asm'"},
  };
  for (const ErrorCase& c : cases) {
    const gbsasm::Program p = gbsasm::AssembleText(c.source);
    // ASSERT stops here when a source assembles without error, since errors[0] must not be read
    // from an empty list.
    ASSERT_FALSE(p.Ok()) << c.source;
    EXPECT_EQ(p.errors[0], c.message) << c.source;
  }
}

// The title goes into the quotes as it is, so it must not hold a quote itself. The code is three
// bytes: init at $0400 is one ret, and play follows at $0401.
std::string HeaderSource(const std::string& title) {
  return "gbs_title \"" + title + "\"\n" + R"(
    gbs_author "Tunelark Deck"
    gbs_copyright "2026 Tunelark Deck"
    gbs_songs 3
    gbs_first_song 2
    gbs_init init
    gbs_play play
    gbs_stack $DFFF
    gbs_timer $C0, $04
    org $0400
init: ret
play: nop
    ret
)";
}

TEST(GbsPack, WritesTheHeaderFields) {
  const gbsasm::Program p = gbsasm::AssembleText(HeaderSource("Demo"));
  ASSERT_TRUE(p.Ok()) << Errors(p);
  gbsasm::GbsHeader h;
  std::string error;
  ASSERT_TRUE(gbsasm::HeaderFromProgram(p, &h, &error)) << error;
  Bytes file;
  ASSERT_TRUE(gbsasm::PackGbs(h, p.image, &file, &error)) << error;
  ASSERT_EQ(file.size(), 0x70u + 3u);
  const Bytes fixed(file.begin(), file.begin() + 16);
  // After the magic and the version come 3 songs and first song 2, then four words, low byte
  // first: load $0400, init $0400, play $0401 and stack $DFFF. The two timer bytes close the row
  // in the order they were given.
  EXPECT_EQ(fixed, (Bytes{'G', 'B', 'S', 1, 3, 2, 0x00, 0x04, 0x00, 0x04, 0x01, 0x04, 0xFF, 0xDF,
                          0xC0, 0x04}));
  // Reading the field as a C string works only because a short text is followed by zeros; the
  // checks below look at the terminator and at the field's last byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[0x10])), "Demo");
  EXPECT_EQ(file[0x10 + 4], 0);
  EXPECT_EQ(file[0x2F], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[0x30])), "Tunelark Deck");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[0x50])), "2026 Tunelark Deck");
  EXPECT_EQ(file[0x6F], 0);
  EXPECT_EQ(Bytes(file.begin() + 0x70, file.end()), (Bytes{0xC9, 0x00, 0xC9}));
}

TEST(GbsPack, TextsFillTheirFieldAndNoMore) {
  const std::string full(32, 'T');
  gbsasm::GbsHeader h;
  std::string error;
  ASSERT_TRUE(gbsasm::HeaderFromProgram(gbsasm::AssembleText(HeaderSource(full)), &h, &error));
  Bytes file;
  ASSERT_TRUE(gbsasm::PackGbs(h, {0xC9}, &file, &error)) << error;
  // The string is built from a range of 32 bytes, because a C string would run on into the author
  // field.
  EXPECT_EQ(std::string(file.begin() + 0x10, file.begin() + 0x30), full);  // no terminator

  // Reading the header from the program accepts 33 characters; the limit is enforced only when the
  // file is packed.
  ASSERT_TRUE(gbsasm::HeaderFromProgram(gbsasm::AssembleText(HeaderSource(full + "!")), &h, &error));
  EXPECT_FALSE(gbsasm::PackGbs(h, {0xC9}, &file, &error));
  EXPECT_EQ(error, "the title is 33 bytes long; the header holds 32");
}

// Zero is a valid address for a routine, so a missing gbs_init must be told apart from one set to
// 0. The second source has all the required fields and fails only because song 3 of 2 does not
// exist.
TEST(GbsPack, RequiresTheRoutinesAndASongCount) {
  gbsasm::GbsHeader h;
  std::string error;
  EXPECT_FALSE(gbsasm::HeaderFromProgram(
      gbsasm::AssembleText("gbs_songs 1\ngbs_play 0\ngbs_stack 0\nnop"), &h, &error));
  EXPECT_EQ(error, "gbs_init is missing");
  EXPECT_FALSE(gbsasm::HeaderFromProgram(
      gbsasm::AssembleText("gbs_songs 2\ngbs_first_song 3\ngbs_init 0\ngbs_play 0\ngbs_stack 0\nnop"),
      &h, &error));
  EXPECT_EQ(error, "gbs_first_song 3 is above the song count 2");
}

// ---- the example module ----------------------------------------------------

const std::string kDemoSource = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo_gbs/demo.asm";
const std::string kDemoCommitted = std::string(TUNELARK_SOURCE_DIR) + "/examples/demo.gbs";

TEST(DemoGbs, CommittedFileIsWhatTheSourceAssemblesTo) {
  const Bytes built = testsupport::ReadFile(DEMO_GBS_BUILT);
  // Without this check, a missing build result could pass for a match if the committed file were
  // read as empty too.
  ASSERT_FALSE(built.empty()) << DEMO_GBS_BUILT " was not built";
  // The vectors are compared inside EXPECT_TRUE so that a mismatch prints the advice below and not
  // a dump of both files.
  EXPECT_TRUE(testsupport::ReadFile(kDemoCommitted) == built)
      << "examples/demo.gbs differs from what examples/demo_gbs/ assembles to; refresh it with\n"
         "  cmake --build <build folder> --target refresh_demo_gbs\n"
         "and commit it.";
}

TEST(DemoGbs, HeaderIsOurs) {
  const Bytes file = testsupport::ReadFile(kDemoCommitted);
  ASSERT_GT(file.size(), 0x70u);
  auto word = [&](size_t at) { return file[at] | file[at + 1] << 8; };
  auto text = [&](size_t at) { return std::string(reinterpret_cast<const char*>(&file[at])); };
  EXPECT_EQ(std::string(file.begin(), file.begin() + 3), "GBS");
  EXPECT_GE(file[4], 3);  // songs
  EXPECT_EQ(file[5], 1);  // first song
  // The end is exclusive: the load address plus the bytes after the 0x70-byte header. Init and
  // play must both fall inside that range, or the CPU would start outside the module's code.
  const int load = word(6), end = load + int(file.size() - 0x70);
  EXPECT_EQ(load, 0x0400);
  EXPECT_GE(word(8), load);
  EXPECT_LT(word(8), end);
  EXPECT_GE(word(10), load);
  EXPECT_LT(word(10), end);
  EXPECT_EQ(word(12), 0xE000);
  EXPECT_EQ(text(0x10), "Tunelark Demo");
  EXPECT_EQ(text(0x30), "Tunelark Deck");
  EXPECT_EQ(text(0x50), "2026 Tunelark Deck");
}

// The end-to-end pitch check relies on the tuning note's row holding NOTE_A4.
TEST(DemoGbs, TuningNoteRowHoldsItsNamedValue) {
  const gbsasm::Program p = gbsasm::AssembleFile(kDemoSource);
  ASSERT_TRUE(p.Ok()) << Errors(p);
  // The table has two bytes per note, so the row is the table's offset in the image plus twice the
  // index A4.
  const int64_t row = p.symbols.at("NoteTable") - p.origin + 2 * p.symbols.at("A4");
  EXPECT_EQ(p.symbols.at("NOTE_A4"), 1750);
  // The value is stored low byte first: 1750 is 0x06D6, so the row holds D6 06. An offset outside
  // the image makes at() throw.
  EXPECT_EQ(p.image.at(size_t(row)) | p.image.at(size_t(row) + 1) << 8, 1750);
}

}  // namespace
