#include "drivers/gbs/track_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSeconds = 24 * 60 * 60 * 100;  // far beyond any song; keeps sums in range

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Splits at commas; a backslash takes the next character as it is, so a
// title may hold "\," and "\\".
std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out.back() += s[++i];
    } else if (s[i] == ',') {
      out.emplace_back();
    } else {
      out.back() += s[i];
    }
  }
  return out;
}

// A decimal counts songs from 1, a $-prefixed hexadecimal one from 0.
// Returns -1 for anything else.
int ParseTrack(const std::string& field) {
  const std::string t = Trim(field);
  if (t.empty()) return -1;
  long value = 0;
  if (t[0] == '$') {
    if (t.size() == 1 || t.size() > 5) return -1;
    for (size_t i = 1; i < t.size(); ++i) {
      const char c = t[i];
      int d;
      if (IsDigit(c)) d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      value = value * 16 + d;
    }
    return int(value);
  }
  if (t.size() > 5) return -1;
  for (char c : t) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 ? int(value - 1) : -1;
}

// h:mm:ss, mm:ss or seconds, each with an optional fraction, which is
// dropped. An empty field is 0; anything unreadable is -1.
int ParseTime(const std::string& field) {
  const std::string t = Trim(field);
  if (t.empty()) return 0;
  long total = 0, part = 0;
  int parts = 0, digits = 0;
  size_t i = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (IsDigit(c)) {
      if (++digits > 7) return -1;
      part = part * 10 + (c - '0');
    } else if (c == ':') {
      if (digits == 0 || ++parts > 2) return -1;
      total = total * 60 + part;
      part = 0;
      digits = 0;
    } else if (c == '.') {
      break;
    } else {
      return -1;
    }
  }
  if (digits == 0) return -1;
  if (i < t.size()) {  // the fraction: digits only
    if (i + 1 == t.size()) return -1;
    for (size_t j = i + 1; j < t.size(); ++j)
      if (!IsDigit(t[j])) return -1;
  }
  total = total * 60 + part;
  if (parts == 0) total = part;
  return total > kMaxSeconds ? -1 : int(total);
}

bool EndsWithIgnoringCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = s[s.size() - n + i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// One line into an entry; false when it is a comment, blank or unreadable.
bool ParseLine(const std::string& raw, int songCount, TrackListEntry* e) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (Trim(line).empty() || Trim(line)[0] == '#') return false;
  const size_t marker = line.find("::");
  if (marker == std::string::npos) return false;
  std::vector<std::string> f = Fields(line.substr(marker + 2));
  // The type and the track are needed; the rest may be missing or empty.
  if (f.size() < 2 || !EndsWithIgnoringCase(Trim(f[0]), "gbs") || Trim(f[0]).size() != 3) return false;
  const int track = ParseTrack(f[1]);
  if (track < 0 || track >= songCount) return false;
  f.resize(std::max<size_t>(f.size(), 6));
  const int length = ParseTime(f[3]);
  const int fade = ParseTime(f[5]);
  if (length < 0 || fade < 0) return false;
  e->track = track;
  std::snprintf(e->title, sizeof e->title, "%s", Trim(f[2]).c_str());
  e->lengthSeconds = length > 0 ? length + fade : 0;
  return true;
}

}  // namespace

int ParseTrackList(const char* text, size_t size, int songCount, TrackListEntry* out, int capacity) {
  int count = 0;
  size_t start = 0;
  while (start < size && count < capacity) {
    const void* nl = std::memchr(text + start, '\n', size - start);
    const size_t end = nl ? size_t(static_cast<const char*>(nl) - text) : size;
    if (ParseLine(std::string(text + start, end - start), songCount, &out[count])) ++count;
    start = end + 1;
  }
  return count;
}

int ReadTrackList(const char* modulePath, int songCount, TrackListEntry* out, int capacity) {
  std::string base = modulePath;
  const size_t slash = base.find_last_of("/\\");
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  for (const char* ext : {".m3u", ".M3U"}) {
    std::FILE* file = std::fopen((base + ext).c_str(), "rb");
    if (!file) continue;
    // A track list is a few kilobytes; anything past 1 MB is not one.
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (1u << 20))
      text.append(chunk, got);
    std::fclose(file);
    return ParseTrackList(text.data(), text.size(), songCount, out, capacity);
  }
  return 0;
}
