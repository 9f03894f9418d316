/*
 * Turns assembly source into a byte image, a symbol table and header values by going over the same
 * statements twice. Source text is first flattened, includes and all, into a list of lines, and
 * each line is parsed into one statement. The first pass only advances the address counter and
 * records symbols, so that the second can resolve names defined further down and place real bytes.
 * Both passes run the same code, so a statement must take up the same number of bytes in each.
 * Faults are thrown as Failure, caught per line and collected as messages, and any message leaves
 * the image empty.
 */
#include "tools/gbsasm/assembler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace gbsasm {
namespace {

// The starting file has depth 0, so 16 levels of include below it are accepted and the 17th is
// refused. This is also what ends a file that includes itself.
constexpr int kMaxIncludeDepth = 16;

// One source line with the file and number it came from. Included lines keep their own file name,
// so messages point to the right place after everything is merged into one list.
struct Line {
  std::string file;
  int number;
  std::string text;
};

// Thrown while one line is handled; becomes "file:line: message".
struct Failure {
  std::string message;
};

// The cast to unsigned char matters here and in the other character tests: the cctype functions
// are undefined for negative values, which a plain char can hold for bytes above 127.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Writes the lowest digits of v, filling from the right, so higher digits are dropped: Hex(0x1234,
// 4) gives "$1234" and Hex(0x12345, 4) gives "$2345".
std::string Hex(int64_t v, int digits) {
  static const char* d = "0123456789ABCDEF";
  std::string s(size_t(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[size_t(i)] = d[v & 15];
  return "$" + s;
}

// Skips a quoted string or character starting at text[i]; returns the index past it.
size_t SkipQuoted(std::string_view text, size_t i) {
  // A backslash takes the next character with it, so an escaped quote does not end the string. An
  // unclosed quote, or a backslash at the very end, can push i past the text, hence the clamp on
  // return.
  const char quote = text[i++];
  while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

// Cuts at the first ';' outside quotes, so db "a;b" keeps its whole string.
std::string StripComment(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"' || text[i] == '\'') {
      i = SkipQuoted(text, i);
    } else if (text[i] == ';') {
      return std::string(text.substr(0, i));
    } else {
      ++i;
    }
  }
  return std::string(text);
}

// Operands split at the commas outside quotes and brackets.
std::vector<std::string> SplitOperands(std::string_view text) {
  std::vector<std::string> out;
  // Blank text means no operands at all, which is how nop or ret arrives with a count of zero.
  // Without this test the final push would add an empty operand and the check below would reject
  // it.
  if (Trim(text).empty()) return out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(text, i);
      continue;
    }
    // Both bracket kinds share one depth counter. A comma splits only at depth 0, so 1, "a,b", (2)
    // gives three operands.
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(Trim(text.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  // The last operand has no comma after it. After a trailing comma this adds an empty string,
  // which is then reported as an empty operand.
  out.push_back(Trim(text.substr(start)));
  for (const std::string& o : out)
    if (o.empty()) throw Failure{"empty operand"};
  return out;
}

std::string ParseString(std::string_view text) {
  const std::string t = Trim(text);
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') throw Failure{"expected a \"text\""};
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    // A backslash is dropped and the character after it is taken as it stands, so \" gives a quote
    // and \n gives the letter n. A backslash directly before the closing quote has nothing to
    // escape and is kept.
    if (t[i] == '\\' && i + 2 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

bool IsString(const std::string& operand) { return !operand.empty() && operand.front() == '"'; }

// ---- expressions ------------------------------------------------------------

struct Value {
  // Stays a usable number even when known is false: an undefined name counts as 0, so the first
  // pass can go on and count bytes.
  int64_t v = 0;
  // False as soon as one undefined name takes part. This happens only in the first pass, because
  // in the final pass the lookup throws instead.
  bool known = true;
};

// Recursive descent over one expression: Sum calls Product, Product calls Unary, Unary calls
// Primary, and Primary goes back to Sum for brackets. The nesting gives the precedence, so 2+3*4
// is 14. It keeps a view of the text and a reference to the lookup, so both must outlive the
// object.
class Evaluator {
 public:
  using Lookup = std::function<std::optional<int64_t>(const std::string& name)>;
  Evaluator(std::string_view text, const Lookup& lookup) : s_(text), lookup_(lookup) {}

  Value Run() {
    Value v = Sum();
    Space();
    // The grammar stops at the first thing it cannot use. Without this check "1 2" would quietly
    // evaluate to 1.
    if (i_ < s_.size()) throw Failure{"unexpected '" + std::string(s_.substr(i_)) + "' in expression"};
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Consumes c only when it is the next character after spaces; otherwise only the spaces are
  // skipped, so callers can try one operator after another.
  bool Eat(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  static Value Combine(Value a, Value b, int64_t v) { return {v, a.known && b.known}; }

  Value Sum() {
    Value v = Product();
    // Looping rather than recursing on the right makes operators group from the left: 10-3-2 is 5,
    // not 9.
    for (;;) {
      if (Eat('+')) {
        Value r = Product();
        v = Combine(v, r, v.v + r.v);
      } else if (Eat('-')) {
        Value r = Product();
        v = Combine(v, r, v.v - r.v);
      } else {
        return v;
      }
    }
  }
  Value Product() {
    Value v = Unary();
    for (;;) {
      if (Eat('*')) {
        Value r = Unary();
        v = Combine(v, r, v.v * r.v);
      } else if (Eat('/')) {
        Value r = Unary();
        // An unknown divisor is 0 only as a placeholder, so it must not be reported as a division
        // by zero. The next line then gives 0 and marks the result unknown. Known values divide
        // towards zero: -7/2 is -3.
        if (r.known && r.v == 0) throw Failure{"division by zero"};
        v = Combine(v, r, r.v == 0 ? 0 : v.v / r.v);
      } else {
        return v;
      }
    }
  }
  Value Unary() {
    // Signs may be stacked and bind tighter than * and /, so 2*-3 works. The leading + is also
    // needed for stack offsets, which arrive as text such as "+4".
    if (Eat('-')) {
      Value v = Unary();
      return {-v.v, v.known};
    }
    if (Eat('+')) return Unary();
    return Primary();
  }
  Value Primary() {
    Space();
    if (i_ >= s_.size()) throw Failure{"expression ends too early"};
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      Value v = Sum();
      if (!Eat(')')) throw Failure{"missing ')'"};
      return v;
    }
    if (c == '\'') {
      // Exactly one character must stand between the quotes. Its value is the unsigned byte, so
      // 'A' is 65 and no character comes out negative.
      if (i_ + 2 >= s_.size() || s_[i_ + 2] != '\'') throw Failure{"bad character literal"};
      const int64_t v = static_cast<unsigned char>(s_[i_ + 1]);
      i_ += 3;
      return {v, true};
    }
    if (c == '$' || c == '%' || std::isdigit(static_cast<unsigned char>(c))) return Number();
    if (IdentStart(c)) {
      const size_t start = i_;
      while (i_ < s_.size() && IdentChar(s_[i_])) ++i_;
      const std::string name(s_.substr(start, i_ - start));
      const std::string lower = Lower(name);
      // low and high are functions only when a '(' follows; otherwise they remain ordinary symbol
      // names. Eat runs last in the condition so that a bracket after any other name is not
      // consumed. For $1234, low gives $34 and high gives $12.
      if ((lower == "low" || lower == "high") && Eat('(')) {
        Value v = Sum();
        if (!Eat(')')) throw Failure{"missing ')'"};
        return {lower == "low" ? (v.v & 0xFF) : ((v.v >> 8) & 0xFF), v.known};
      }
      // Names are looked up in the case they were written in; the lowered copy serves only the
      // function test.
      if (std::optional<int64_t> v = lookup_(name)) return {*v, true};
      return {0, false};
    }
    throw Failure{"unexpected '" + std::string(1, c) + "' in expression"};
  }
  Value Number() {
    // The prefix picks the base: $ or 0x for 16, % or 0b for 2, otherwise 10.
    int base = 10;
    if (s_[i_] == '$') {
      base = 16;
      ++i_;
    } else if (s_[i_] == '%') {
      base = 2;
      ++i_;
    } else if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
      base = 16;
      i_ += 2;
    } else if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'b' || s_[i_ + 1] == 'B')) {
      base = 2;
      i_ += 2;
    }
    const size_t start = i_;
    int64_t v = 0;
    // Takes letters as well as digits whatever the base, so 12ab is reported as a bad digit
    // instead of being read as 12 with something left over.
    while (i_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[i_]))) {
      const char d = char(std::tolower(static_cast<unsigned char>(s_[i_])));
      const int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : d - 'a' + 10;
      if (digit >= base) throw Failure{"bad digit '" + std::string(1, s_[i_]) + "' in number"};
      v = v * base + digit;
      // Tested after every digit, so v never exceeds 32 bits before the next multiplication and
      // the 64-bit sum cannot overflow, however long the number is.
      if (v > 0xFFFFFFFFll) throw Failure{"number too large"};
      ++i_;
    }
    if (i_ == start) throw Failure{"number has no digits"};
    return {v, true};
  }

  std::string_view s_;
  size_t i_ = 0;
  const Lookup& lookup_;
};

// ---- operands ---------------------------------------------------------------

enum class Kind { R8, R16, MemBC, MemDE, MemHLI, MemHLD, MemC, Mem, SPRel, Imm };

// An operand sorted by its form alone. Expressions stay as text and are evaluated while bytes are
// emitted, since their symbols may be defined further down.
struct Operand {
  Kind kind;
  int reg = 0;       // R8: b c d e h l (hl) a = 0..7; R16: bc de hl sp af = 0..4
  std::string expr;  // Mem, SPRel, Imm
};

// An operand wrapped whole in [] or in one pair of (): its inside, else nothing.
std::optional<std::string> MemoryInside(const std::string& t) {
  // Square brackets are matched by their ends only. For round ones the depth count makes sure the
  // first bracket closes at the last character. A value wrapped whole in round brackets therefore
  // reads as memory: (5) is an address, while (4+1)*2 is a number.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') return t.substr(1, t.size() - 2);
  if (t.size() < 2 || t.front() != '(' || t.back() != ')') return std::nullopt;
  int depth = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '(') ++depth;
    if (t[i] == ')' && --depth == 0 && i + 1 != t.size()) return std::nullopt;  // (a)+(b)
  }
  return t.substr(1, t.size() - 2);
}

std::string NoSpaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

Operand Classify(const std::string& text) {
  // Positions are the register numbers that go into opcodes. Slot 6 belongs to (hl), which is
  // recognised further down, so the loop skips it.
  static const std::array<const char*, 8> r8 = {"b", "c", "d", "e", "h", "l", "", "a"};
  static const std::array<const char*, 5> r16 = {"bc", "de", "hl", "sp", "af"};
  const std::string lower = Lower(text);
  for (int i = 0; i < 8; ++i)
    if (i != 6 && lower == r8[size_t(i)]) return {Kind::R8, i, {}};
  for (int i = 0; i < 5; ++i)
    if (lower == r16[size_t(i)]) return {Kind::R16, i, {}};
  if (std::optional<std::string> inside = MemoryInside(text)) {
    const std::string in = Lower(NoSpaces(*inside));
    // Treated as register 6 so that ld, inc, the arithmetic and the bit instructions encode (hl)
    // with the same formula as a plain register.
    if (in == "hl") return {Kind::R8, 6, {}};
    if (in == "hl+" || in == "hli") return {Kind::MemHLI, 0, {}};
    if (in == "hl-" || in == "hld") return {Kind::MemHLD, 0, {}};
    if (in == "bc") return {Kind::MemBC, 0, {}};
    if (in == "de") return {Kind::MemDE, 0, {}};
    if (in == "c" || in == "$ff00+c" || in == "0xff00+c") return {Kind::MemC, 0, {}};
    // Takes the original text, not the lowered and compacted copy, because symbol names depend on
    // case.
    return {Kind::Mem, 0, Trim(*inside)};
  }
  const std::string compact = NoSpaces(lower);
  // The sign stays in the expression: sp-4 gives "-4" and sp+n gives "+n". Requiring a sign right
  // after sp keeps names such as speed out.
  if (compact.size() > 2 && compact.rfind("sp", 0) == 0 && (compact[2] == '+' || compact[2] == '-'))
    return {Kind::SPRel, 0, Trim(std::string_view(text).substr(text.find_first_of("+-")))};
  // Everything else counts as a value, including condition names such as nz. A bad one shows up
  // only when it is evaluated.
  return {Kind::Imm, 0, text};
}

// Returns the two-bit condition number used in opcodes, or -1. Callers pass the operand's text
// rather than its Kind, because Classify reads "c" as a register.
int Condition(const std::string& text) {
  const std::string l = Lower(text);
  if (l == "nz") return 0;
  if (l == "z") return 1;
  if (l == "nc") return 2;
  if (l == "c") return 3;
  return -1;
}

// ---- the assembler ----------------------------------------------------------

struct Statement {
  // Points into the assembler's list of lines, so that list must not grow once parsing has begun.
  const Line* line;
  std::string label;     // as written, may be ".local"
  std::string constant;  // NAME of NAME = expr
  std::string word;      // mnemonic or directive, lower case
  std::string rest;      // operand text, or the constant's expression
};

// Holds the state of one assembly: lines, statements, symbols, address counter and memory. Run
// moves the result out, so an object serves for a single run.
class Assembler {
 public:
  explicit Assembler(FileReader read) : read_(std::move(read)) {}

  Program Run(const std::string& path, const std::optional<std::string>& text) {
    if (text) {
      // Depth 0 can never exceed the limit, so the null line passed here is not dereferenced.
      Load(path, *text, 0, nullptr);
    } else if (std::optional<std::string> body = read_ ? read_(path) : std::nullopt) {
      Load(path, *body, 0, nullptr);
    } else {
      program_.errors.push_back(path + ": cannot read the file");
      return std::move(program_);
    }
    for (const Line& line : lines_) Parse(line);
    // Errors in loading or parsing stop the work before the passes, since a dropped line would
    // shift every later address and cause misleading messages.
    if (!program_.Ok()) return std::move(program_);
    Pass(false);
    // The final pass needs the complete symbol table, so it runs only after a clean first pass.
    if (program_.Ok()) Pass(true);
    if (program_.Ok()) Image();
    // A failed run still returns its symbols and header values along with the messages, but no
    // partly built image.
    if (!program_.Ok()) program_.image.clear();
    return std::move(program_);
  }

 private:
  void Error(const Line& line, const std::string& message) {
    program_.errors.push_back(line.file + ":" + std::to_string(line.number) + ": " + message);
  }

  void Load(const std::string& name, const std::string& text, int depth, const Line* from) {
    if (depth > kMaxIncludeDepth) {
      Error(*from, "includes nested too deeply");
      return;
    }
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
      // Files are read as binary, so lines ending in CR LF still carry the CR here.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      const Line line{name, number, raw};
      const std::string body = Trim(StripComment(raw));
      // Include lines are dealt with here and never become statements. The bare word is matched
      // too, so that it fails in ParseString with a message about the missing text.
      if (Lower(body.substr(0, 8)) == "include " || Lower(body) == "include") {
        try {
          const std::string file = ParseString(body.substr(7));
          const size_t slash = name.rfind('/');
          // Relative to the including file: "lib/notes.asm" named in music/main.asm becomes
          // music/lib/notes.asm. With no slash in the name the path is used as written.
          const std::string path = slash == std::string::npos ? file : name.substr(0, slash + 1) + file;
          std::optional<std::string> included = read_ ? read_(path) : std::nullopt;
          if (!included) throw Failure{"cannot read included file '" + path + "'"};
          // Recursing at this point puts the included lines exactly where the include stood.
          // Faults inside the included file are reported there; the catch below covers this line's
          // own path and read errors.
          Load(path, *included, depth + 1, &line);
        } catch (const Failure& f) {
          Error(line, f.message);
        }
        continue;
      }
      lines_.push_back(line);
    }
  }

  void Parse(const Line& line) {
    std::string body = Trim(StripComment(line.text));
    if (body.empty()) return;
    Statement st{&line, {}, {}, {}, {}};
    size_t i = 0;
    if (IdentStart(body[0])) {
      while (i < body.size() && IdentChar(body[i])) ++i;
      // Only an identifier directly followed by ':' is a label. What remains is parsed as an
      // ordinary statement, so "loop: dec b" gives one statement with both a label and a word.
      if (i < body.size() && body[i] == ':') {
        st.label = body.substr(0, i);
        body = Trim(body.substr(i + 1));
      }
    }
    if (!body.empty()) {
      i = 0;
      while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '=') ++i;
      const std::string first = body.substr(0, i);
      const std::string after = Trim(body.substr(i));
      // Recognised by the second word, so "X equ 5" has X as its first word and "equ 5" after it.
      // The expression then begins 3 characters in, or 1 for '='.
      const bool isEqu = Lower(after.substr(0, 4)) == "equ " || Lower(after) == "equ";
      if (!after.empty() && (after[0] == '=' || isEqu)) {
        if (first.empty() || !IdentStart(first[0]) ||
            !std::all_of(first.begin(), first.end(), IdentChar)) {
          Error(line, "bad constant name '" + first + "'");
          return;
        }
        st.constant = first;
        st.rest = Trim(after.substr(isEqu ? 3 : 1));
      } else {
        st.word = Lower(first);
        st.rest = after;
      }
    }
    statements_.push_back(std::move(st));
  }

  // Local names (".x") belong to the last plain label.
  std::string FullName(const std::string& name) const {
    // Inside play, .loop becomes play.loop, so several routines can each have their own .loop.
    // Definitions and references both go through here and must agree on the scope.
    return !name.empty() && name[0] == '.' ? scope_ + name : name;
  }

  void Define(const std::string& written, int64_t value) {
    const std::string name = FullName(written);
    // Checked against the names of this pass, not against the symbol table: the table keeps its
    // first-pass entries, and every label would look like a duplicate in the final pass.
    if (!definedThisPass_.insert(name).second) throw Failure{"'" + name + "' is already defined"};
    program_.symbols[name] = value;
  }

  Value Eval(const std::string& text) {
    const Evaluator::Lookup lookup = [this](const std::string& name) -> std::optional<int64_t> {
      auto it = program_.symbols.find(FullName(name));
      if (it == program_.symbols.end()) {
        // Once the first pass is over, a name missing from the table has no definition that could
        // be used, so it is an error instead of an unknown value.
        if (final_) throw Failure{"undefined symbol '" + FullName(name) + "'"};
        return std::nullopt;
      }
      return it->second;
    };
    return Evaluator(text, lookup).Run();
  }

  // A value every pass must know (org, ds): symbols defined above it only.
  int64_t EvalNow(const std::string& text, const char* what) {
    // An org or ds based on a guessed 0 would give every later label a wrong address, so an
    // unknown value is refused already in the first pass.
    Value v = Eval(text);
    if (!v.known) throw Failure{std::string(what) + " needs a value defined above this line"};
    return v.v;
  }

  int64_t Ranged(const std::string& text, int64_t lo, int64_t hi, const char* what) {
    Value v = Eval(text);
    // Checked only in the final pass. Earlier, a forward name may still count as 0 and fail a
    // range that its real value meets.
    if (final_ && (v.v < lo || v.v > hi))
      throw Failure{std::string(what) + " " + std::to_string(v.v) + " is out of range (" +
                    std::to_string(lo) + " to " + std::to_string(hi) + ")"};
    return v.v;
  }

  void Byte(int64_t b) {
    // The counter is 64 bits wide and may rest at $10000 after a byte at $FFFF. Only trying to
    // write there is an error.
    if (pc_ > 0xFFFF) throw Failure{"code runs past address $FFFF"};
    // The first pass skips the write but still advances the counter below, which is what gives
    // labels their addresses.
    if (final_) {
      if (used_[size_t(pc_)]) throw Failure{"overlaps the byte already placed at " + Hex(pc_, 4)};
      used_[size_t(pc_)] = true;
      memory_[size_t(pc_)] = uint8_t(b);
    }
    ++pc_;
  }
  void Imm8(const std::string& e) { Byte(Ranged(e, -128, 255, "byte value")); }
  void Imm16(const std::string& e) {
    // Accepts signed and unsigned spellings of a word. Low byte first: $1234 is stored as $34,
    // $12, and -1 as $FF, $FF.
    const int64_t v = Ranged(e, -32768, 65535, "word value");
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Signed8(const std::string& e) { Byte(Ranged(e, -128, 127, "signed offset")); }
  void Relative(const std::string& e) {
    const int64_t target = Eval(e).v;
    // Call this after the opcode is emitted: pc_ is then the offset byte, and the CPU counts from
    // the byte after it. A jr at $0100 to itself has pc_ at $0101, so the offset is $0100 - $0102
    // = -2, stored as $FE.
    const int64_t offset = target - (pc_ + 1);
    if (final_ && (offset < -128 || offset > 127))
      throw Failure{"jump target " + Hex(target & 0xFFFF, 4) + " is " + std::to_string(offset) +
                    " bytes away; jr reaches -128 to 127"};
    Byte(offset & 0xFF);
  }
  // ldh takes $FF00-$FFFF or its low byte.
  void HighPage(const std::string& e) {
    const int64_t v = Eval(e).v;
    // Both $FF40 and $40 pass and store $40; the CPU supplies the $FF half.
    if (final_ && !(v >= 0xFF00 && v <= 0xFFFF) && !(v >= 0 && v <= 0xFF))
      throw Failure{"ldh address " + Hex(v & 0xFFFF, 4) + " is not in $FF00-$FFFF"};
    Byte(v & 0xFF);
  }

  void Pass(bool final) {
    final_ = final;
    // Address, scope and seen names start afresh so that the second pass retraces the first. The
    // symbols are kept on purpose, as forward references read them.
    pc_ = 0;
    scope_.clear();
    definedThisPass_.clear();
    used_.assign(used_.size(), false);
    for (const Statement& st : statements_) {
      try {
        Handle(st);
      } catch (const Failure& f) {
        // The pass carries on with the next statement after a failure, so one run can report
        // several faulty lines.
        Error(*st.line, f.message);
      }
    }
  }

  void Handle(const Statement& st) {
    if (!st.label.empty()) {
      if (st.label[0] != '.') scope_ = st.label;
      // Defined before the rest of the line is handled, so a label names the address of its own
      // instruction, and a label in front of org keeps the address from before the move.
      Define(st.label, pc_);
    }
    if (!st.constant.empty()) {
      if (st.rest.empty()) throw Failure{"'" + st.constant + "' has no value"};
      Value v = Eval(st.rest);
      // A constant built on a name from further down is left undefined in the first pass and gets
      // its value in the final one.
      if (v.known) Define(st.constant, v.v);
      return;
    }
    if (st.word.empty()) return;
    if (Directive(st.word, st.rest)) return;
    Instruction(st.word, SplitOperands(st.rest));
  }

  // Returns false when the word is no directive, which sends it on to Instruction. Header values
  // are checked and stored without emitting bytes.
  bool Directive(const std::string& word, const std::string& rest) {
    HeaderFields& h = program_.header;
    if (word == "org") {
      pc_ = EvalNow(rest, "org");
      if (pc_ < 0 || pc_ > 0xFFFF) throw Failure{"org address is outside $0000-$FFFF"};
    } else if (word == "db") {
      const std::vector<std::string> items = SplitOperands(rest);
      if (items.empty()) throw Failure{"db needs values"};
      for (const std::string& item : items) {
        if (IsString(item)) {
          // One byte per character, with no length or terminator added.
          for (char c : ParseString(item)) Byte(static_cast<unsigned char>(c));
        } else {
          Imm8(item);
        }
      }
    } else if (word == "dw") {
      const std::vector<std::string> items = SplitOperands(rest);
      if (items.empty()) throw Failure{"dw needs values"};
      for (const std::string& item : items) Imm16(item);
    } else if (word == "ds") {
      const std::vector<std::string> items = SplitOperands(rest);
      if (items.empty() || items.size() > 2) throw Failure{"ds takes a count and an optional fill"};
      const int64_t count = EvalNow(items[0], "ds");
      // Up to the full 64 KiB; whether the block fits from the current address is checked by Byte
      // as it fills. A count of 0 is allowed and emits nothing.
      if (count < 0 || count > 0x10000) throw Failure{"ds count is out of range"};
      const std::string fill = items.size() == 2 ? items[1] : "0";
      for (int64_t i = 0; i < count; ++i) Imm8(fill);
    } else if (word == "gbs_title" || word == "gbs_author" || word == "gbs_copyright") {
      std::optional<std::string>& field =
          word == "gbs_title" ? h.title : word == "gbs_author" ? h.author : h.copyright;
      field = ParseString(rest);
    } else if (word == "gbs_songs") {
      // Evaluated in the final pass only. That is enough because it takes no space, and it lets
      // the number be defined further down.
      if (final_) h.songCount = Ranged(rest, 1, 255, "song count");
    } else if (word == "gbs_first_song") {
      if (final_) h.firstSong = Ranged(rest, 1, 255, "first song");
    } else if (word == "gbs_init" || word == "gbs_play" || word == "gbs_stack") {
      const int64_t v = Ranged(rest, 0, 0xFFFF, "address");
      if (final_) (word == "gbs_init" ? h.init : word == "gbs_play" ? h.play : h.stack) = v;
    } else if (word == "gbs_timer") {
      const std::vector<std::string> items = SplitOperands(rest);
      if (items.size() != 2) throw Failure{"gbs_timer takes a modulo and a control value"};
      const int64_t modulo = Ranged(items[0], 0, 255, "timer modulo");
      const int64_t control = Ranged(items[1], 0, 255, "timer control");
      if (final_) {
        h.timerModulo = modulo;
        h.timerControl = control;
      }
    } else {
      return false;
    }
    return true;
  }

  // Declared noreturn, so the callers' branches end here without a return of their own.
  [[noreturn]] static void BadOperands(const std::string& word, const std::vector<std::string>& ops) {
    std::string list;
    for (const std::string& o : ops) list += (list.empty() ? "" : ", ") + o;
    throw Failure{"'" + word + (list.empty() ? "" : " " + list) + "' is not an instruction"};
  }

  // Picks the encoding from the word and the operand kinds. Opcodes are built by putting register,
  // operation or condition numbers into bit fields. Operand forms must be decided without looking
  // at values, or the size could differ between passes.
  void Instruction(const std::string& word, const std::vector<std::string>& ops) {
    static const std::map<std::string, int> plain = {
        {"nop", 0x00}, {"halt", 0x76}, {"di", 0xF3},   {"ei", 0xFB},   {"daa", 0x27},
        {"cpl", 0x2F}, {"scf", 0x37},  {"ccf", 0x3F},  {"rlca", 0x07}, {"rrca", 0x0F},
        {"rla", 0x17}, {"rra", 0x1F},  {"reti", 0xD9}};
    static const std::map<std::string, int> alu = {{"add", 0}, {"adc", 1}, {"sub", 2}, {"sbc", 3},
                                                   {"and", 4}, {"xor", 5}, {"or", 6},  {"cp", 7}};
    static const std::map<std::string, int> shifts = {{"rlc", 0}, {"rrc", 1}, {"rl", 2},
                                                      {"rr", 3},  {"sla", 4}, {"sra", 5},
                                                      {"swap", 6}, {"srl", 7}};
    static const std::map<std::string, int> bits = {{"bit", 0x40}, {"res", 0x80}, {"set", 0xC0}};

    std::vector<Operand> o;
    for (const std::string& text : ops) o.push_back(Classify(text));
    const size_t n = o.size();
    auto is = [&](size_t i, Kind k) { return i < n && o[i].kind == k; };
    auto isA = [&](size_t i) { return is(i, Kind::R8) && o[i].reg == 7; };
    auto isPair = [&](size_t i, int reg) { return is(i, Kind::R16) && o[i].reg == reg; };
    auto isValue = [&](size_t i) { return is(i, Kind::Imm); };

    if (auto it = plain.find(word); it != plain.end()) {
      if (n != 0) BadOperands(word, ops);
      Byte(it->second);
      return;
    }
    if (word == "stop") {
      if (n != 0) BadOperands(word, ops);
      Byte(0x10);
      Byte(0x00);
      return;
    }
    if (auto it = alu.find(word); it != alu.end()) {
      const int op = it->second;
      if (word == "add" && n == 2 && isPair(0, 2) && is(1, Kind::R16) && o[1].reg < 4) {
        // The pair number goes into bits 4 and 5: add hl, de is $09 | 1<<4 = $19. The test for reg
        // < 4 above keeps af out, as it has no code of its own in this field.
        Byte(0x09 | o[1].reg << 4);  // add hl, rr
      } else if (word == "add" && n == 2 && isPair(0, 3) && isValue(1)) {
        Byte(0xE8);
        Signed8(o[1].expr);
      } else {
        size_t src = 0;
        if (n == 2 && isA(0)) src = 1;  // "add a, b" and "add b" alike
        else if (n != 1) BadOperands(word, ops);
        if (is(src, Kind::R8)) {
          // The operation sits in bits 3 to 5 and the source register in bits 0 to 2: xor b is $80
          // | 5<<3 | 0 = $A8.
          Byte(0x80 | op << 3 | o[src].reg);
        } else if (isValue(src)) {
          // With an immediate the operation uses the same bits: cp 10 is $C6 | 7<<3 = $FE,
          // followed by $0A.
          Byte(0xC6 | op << 3);
          Imm8(o[src].expr);
        } else {
          BadOperands(word, ops);
        }
      }
      return;
    }
    if (word == "inc" || word == "dec") {
      const bool dec = word == "dec";
      // Here the register is in bits 3 to 5, so dec (hl) is $05 | 6<<3 = $35. Pairs use bits 4 and
      // 5, so inc hl is $23.
      if (n == 1 && is(0, Kind::R8)) Byte((dec ? 0x05 : 0x04) | o[0].reg << 3);
      else if (n == 1 && is(0, Kind::R16) && o[0].reg < 4) Byte((dec ? 0x0B : 0x03) | o[0].reg << 4);
      else BadOperands(word, ops);
      return;
    }
    if (auto it = shifts.find(word); it != shifts.end()) {
      if (n != 1 || !is(0, Kind::R8)) BadOperands(word, ops);
      Byte(0xCB);
      // The second byte after the $CB prefix: swap a is 6<<3 | 7 = $37.
      Byte(it->second << 3 | o[0].reg);
      return;
    }
    if (auto it = bits.find(word); it != bits.end()) {
      if (n != 2 || !isValue(0) || !is(1, Kind::R8)) BadOperands(word, ops);
      const int64_t b = Ranged(o[0].expr, 0, 7, "bit number");
      Byte(0xCB);
      // bit 7, h is $40 | 7<<3 | 4 = $7C. The mask keeps a number not yet range-checked in the
      // first pass within its three bits.
      Byte(it->second | int(b & 7) << 3 | o[1].reg);
      return;
    }
    if (word == "push" || word == "pop") {
      if (n != 1 || !is(0, Kind::R16) || o[0].reg == 3) BadOperands(word, ops);
      const int pair = o[0].reg == 4 ? 3 : o[0].reg;  // af takes sp's slot
      Byte((word == "push" ? 0xC5 : 0xC1) | pair << 4);
      return;
    }
    if (word == "jp") {
      if (n == 1 && (isPair(0, 2) || (is(0, Kind::R8) && o[0].reg == 6))) {
        Byte(0xE9);  // jp hl / jp (hl)
      } else if (n == 1 && isValue(0)) {
        Byte(0xC3);
        Imm16(o[0].expr);
      } else if (n == 2 && Condition(ops[0]) >= 0 && isValue(1)) {
        // The condition goes into bits 3 and 4: jp c, x is $C2 | 3<<3 = $DA. The jr, call and ret
        // forms use the same field.
        Byte(0xC2 | Condition(ops[0]) << 3);
        Imm16(o[1].expr);
      } else {
        BadOperands(word, ops);
      }
      return;
    }
    if (word == "jr") {
      if (n == 1 && isValue(0)) {
        Byte(0x18);
        Relative(o[0].expr);
      } else if (n == 2 && Condition(ops[0]) >= 0 && isValue(1)) {
        Byte(0x20 | Condition(ops[0]) << 3);
        Relative(o[1].expr);
      } else {
        BadOperands(word, ops);
      }
      return;
    }
    if (word == "call") {
      if (n == 1 && isValue(0)) {
        Byte(0xCD);
        Imm16(o[0].expr);
      } else if (n == 2 && Condition(ops[0]) >= 0 && isValue(1)) {
        Byte(0xC4 | Condition(ops[0]) << 3);
        Imm16(o[1].expr);
      } else {
        BadOperands(word, ops);
      }
      return;
    }
    if (word == "ret") {
      if (n == 0) Byte(0xC9);
      else if (n == 1 && Condition(ops[0]) >= 0) Byte(0xC0 | Condition(ops[0]) << 3);
      else BadOperands(word, ops);
      return;
    }
    if (word == "rst") {
      if (n != 1 || !isValue(0)) BadOperands(word, ops);
      const int64_t t = Eval(o[0].expr).v;
      if (final_ && (t < 0 || t > 0x38 || t % 8 != 0))
        throw Failure{"rst target must be one of $00, $08, ... $38"};
      // The target is itself the bit field: rst $28 is $C7 | $28 = $EF. The mask covers first-pass
      // values, which have not been checked yet.
      Byte(0xC7 | (t & 0x38));
      return;
    }
    if (word == "ldh") {
      if (n == 2 && is(0, Kind::Mem) && isA(1)) {
        Byte(0xE0);
        HighPage(o[0].expr);
      } else if (n == 2 && isA(0) && is(1, Kind::Mem)) {
        Byte(0xF0);
        HighPage(o[1].expr);
      } else if (n == 2 && is(0, Kind::MemC) && isA(1)) {
        Byte(0xE2);
      } else if (n == 2 && isA(0) && is(1, Kind::MemC)) {
        Byte(0xF2);
      } else {
        BadOperands(word, ops);
      }
      return;
    }
    if (word == "ldi" || word == "ldd") {  // ldi (hl), a = ld (hl+), a
      const int plus = word == "ldi" ? 0x22 : 0x32;
      if (n == 2 && is(0, Kind::R8) && o[0].reg == 6 && isA(1)) Byte(plus);
      else if (n == 2 && isA(0) && is(1, Kind::R8) && o[1].reg == 6) Byte(plus | 0x08);
      else BadOperands(word, ops);
      return;
    }
    if (word == "ldhl") {  // ldhl sp, e = ld hl, sp+e
      if (n != 2 || !isPair(0, 3) || !isValue(1)) BadOperands(word, ops);
      Byte(0xF8);
      Signed8(o[1].expr);
      return;
    }
    if (word == "ld") {
      LoadInstruction(word, ops, o);
      return;
    }
    throw Failure{"unknown instruction '" + word + "'"};
  }

  // Handles the ld forms by the kinds of destination and source. Address forms outside the general
  // register formula work with a only, apart from storing sp.
  void LoadInstruction(const std::string& word, const std::vector<std::string>& ops,
                       const std::vector<Operand>& o) {
    if (o.size() != 2) BadOperands(word, ops);
    const Operand& d = o[0];
    const Operand& s = o[1];
    const bool dA = d.kind == Kind::R8 && d.reg == 7;
    const bool sA = s.kind == Kind::R8 && s.reg == 7;
    if (d.kind == Kind::R8 && s.kind == Kind::R8) {
      if (d.reg == 6 && s.reg == 6) BadOperands(word, ops);  // that slot is halt
      // Destination in bits 3 to 5, source in bits 0 to 2: ld b, c is $41 and ld (hl), a is $77.
      Byte(0x40 | d.reg << 3 | s.reg);
    } else if (d.kind == Kind::R8 && s.kind == Kind::Imm) {
      Byte(0x06 | d.reg << 3);
      Imm8(s.expr);
    } else if (d.kind == Kind::R16 && d.reg < 4 && s.kind == Kind::Imm) {
      Byte(0x01 | d.reg << 4);
      Imm16(s.expr);
    } else if (d.kind == Kind::MemBC && sA) {
      Byte(0x02);
    } else if (d.kind == Kind::MemDE && sA) {
      Byte(0x12);
    } else if (dA && s.kind == Kind::MemBC) {
      Byte(0x0A);
    } else if (dA && s.kind == Kind::MemDE) {
      Byte(0x1A);
    } else if (d.kind == Kind::MemHLI && sA) {
      Byte(0x22);
    } else if (dA && s.kind == Kind::MemHLI) {
      Byte(0x2A);
    } else if (d.kind == Kind::MemHLD && sA) {
      Byte(0x32);
    } else if (dA && s.kind == Kind::MemHLD) {
      Byte(0x3A);
    } else if (d.kind == Kind::MemC && sA) {
      Byte(0xE2);
    } else if (dA && s.kind == Kind::MemC) {
      Byte(0xF2);
    } else if (d.kind == Kind::Mem && sA) {
      Byte(0xEA);
      Imm16(d.expr);
    } else if (dA && s.kind == Kind::Mem) {
      Byte(0xFA);
      Imm16(s.expr);
    } else if (d.kind == Kind::Mem && s.kind == Kind::R16 && s.reg == 3) {
      Byte(0x08);
      Imm16(d.expr);
    } else if (d.kind == Kind::R16 && d.reg == 3 && s.kind == Kind::R16 && s.reg == 2) {
      Byte(0xF9);
    } else if (d.kind == Kind::R16 && d.reg == 2 && s.kind == Kind::SPRel) {
      Byte(0xF8);
      Signed8(s.expr);
    } else {
      BadOperands(word, ops);
    }
  }

  void Image() {
    // first starts above any address and last at 0, so first > last holds exactly when no byte was
    // placed, and the image stays empty.
    size_t first = 0x10000, last = 0;
    for (size_t a = 0; a < 0x10000; ++a) {
      if (!used_[a]) continue;
      first = std::min(first, a);
      last = a;
    }
    if (first > last) return;
    program_.origin = uint16_t(first);
    // Gaps between placed blocks are included as zeros, since memory starts zeroed. Bytes at $0400
    // and $0500 alone give an image of 257 bytes with origin $0400.
    program_.image.assign(memory_.begin() + long(first), memory_.begin() + long(last) + 1);
  }

  FileReader read_;
  std::vector<Line> lines_;  // complete before any statement points into it
  std::vector<Statement> statements_;
  Program program_;
  std::set<std::string> definedThisPass_;
  // The last plain label handled in this pass, put in front of local names.
  std::string scope_;
  int64_t pc_ = 0;
  bool final_ = false;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(0x10000);
  // Set in the final pass only; tells a placed zero from an untouched address, for the overlap
  // check and for the bounds of the image.
  std::vector<bool> used_ = std::vector<bool>(0x10000);
};

}  // namespace

Program Assemble(const std::string& path, const FileReader& read) {
  return Assembler(read).Run(path, std::nullopt);
}

Program AssembleFile(const std::string& path) {
  // The same reader serves the main file and its includes. A file that opens but is empty gives an
  // empty text, not a read failure.
  return Assemble(path, [](const std::string& p) -> std::optional<std::string> {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  });
}

Program AssembleText(const std::string& text, const FileReader& read) {
  // The name "source" holds no slash, so include paths reach read exactly as written. With no
  // reader given, each include is reported as unreadable.
  return Assembler(read).Run("source", text);
}

}  // namespace gbsasm
