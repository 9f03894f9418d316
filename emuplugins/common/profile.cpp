/*
 * Treats an ini file as a list of raw lines. Load splits the file, FindSection locates the
 * section's header, and ReadString and WriteString scan from there to the next header. WriteString
 * changes or inserts one line and Save joins the list and replaces the file, so untouched lines
 * keep their spacing and case. ReadInt and WriteInt only convert between numbers and those
 * strings.
 */
#include "emuplugins/common/profile.h"

#include <climits>
#include <cstdio>
#include <string_view>
#include <vector>

#include "emuplugins/common/file_replace.h"

namespace profile {
namespace {

// The file as lines without their '\n'; a '\r' before it stays part of the
// line, so files written on the other platform keep their line ends.
struct Lines {
  std::vector<std::string> text;
  // Judged by the first line alone; it decides the line end of the lines WriteString makes.
  bool crlf = false;
};

bool Load(const char* path, Lines* lines) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);
  size_t start = 0;
  // A final '\n' starts no further line: "a\nb\n" and "a\nb" both give two lines.
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    lines->text.emplace_back(all, start, end - start);
    start = end + 1;
  }
  lines->crlf = !lines->text.empty() && !lines->text[0].empty() && lines->text[0].back() == '\r';
  return true;
}

// Drops '\r' at the back too, so names and values from CRLF files compare like those from LF
// files.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters, whatever the locale; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// The section name when the line is a "[name]" header.
bool SectionHeader(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  // Text after the first ']' is ignored: "[a] x" is a header for "a".
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

// The key name and the value of a "key=value" line; comments are not keys.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return true;
}

size_t FindSection(const Lines& lines, const char* section) {
  for (size_t i = 0; i < lines.text.size(); ++i) {
    std::string_view name;
    if (SectionHeader(lines.text[i], &name) && SameName(name, section)) return i;
  }
  return std::string::npos;
}

// Ends each line with '\n', so a last line that lacked one gains it.
bool Save(const char* path, const Lines& lines) {
  std::string data;
  for (const std::string& line : lines.text) {
    data += line;
    data += '\n';
  }
  return emu::ReplaceFileContent(path, data);
}

}  // namespace

bool ReadString(const char* section, const char* key, std::string* value, const char* path) {
  if (!path || !section || !key) return false;
  Lines lines;
  if (!Load(path, &lines)) return false;
  size_t at = FindSection(lines, section);
  if (at == std::string::npos) return false;
  for (size_t i = at + 1; i < lines.text.size(); ++i) {
    std::string_view name, text;
    if (SectionHeader(lines.text[i], &name)) break;
    if (KeyLine(lines.text[i], &name, &text) && SameName(name, key)) {
      // text is a view into lines, which goes away on return, so the value is copied out.
      value->assign(text);
      return true;
    }
  }
  return false;
}

int32_t ReadInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  std::string text;
  if (!ReadString(section, key, &text, path) || text.empty()) return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at every step keeps long digit strings from overflowing. The limit is one above
    // INT32_MAX because its negation is INT32_MIN: "-2147483648" comes out exact, while
    // "2147483648" is cut to 2147483647 below.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return int32_t(value);
}

bool WriteString(const char* section, const char* key, const char* value, const char* path) {
  if (!path || !section || !key || !value) return false;
  Lines lines;
  Load(path, &lines);  // a missing file is created
  const std::string cr = lines.crlf ? "\r" : "";
  size_t at = FindSection(lines, section);
  if (at == std::string::npos) {
    lines.text.push_back("[" + std::string(section) + "]" + cr);
    lines.text.push_back(std::string(key) + "=" + value + cr);
    return Save(path, lines);
  }
  // Stays directly below the header when the section holds nothing but blank lines.
  size_t insertAt = at + 1;
  for (size_t i = at + 1; i < lines.text.size(); ++i) {
    std::string_view name, text;
    if (SectionHeader(lines.text[i], &name)) break;
    if (KeyLine(lines.text[i], &name, &text) && SameName(name, key)) {
      // The key keeps the spelling the file gave it.
      lines.text[i] = std::string(name) + "=" + value + cr;
      return Save(path, lines);
    }
    if (!Trim(lines.text[i]).empty()) insertAt = i + 1;  // blank lines stay before the next section
  }
  // For lines "[a]", "x=1", "", "[b]" insertAt is 2, so the new key follows "x=1" and the blank
  // line still separates the sections.
  lines.text.insert(lines.text.begin() + long(insertAt), std::string(key) + "=" + value + cr);
  return Save(path, lines);
}

bool WriteInt(const char* section, const char* key, int32_t value, const char* path) {
  // The longest text, "-2147483648", needs 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(value));
  return WriteString(section, key, text, path);
}

}  // namespace profile
