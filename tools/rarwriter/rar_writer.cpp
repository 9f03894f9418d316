/*
 * Builds a RAR archive as one byte vector and can save it to disk. BuildArchive checks the members
 * first, then appends the marker, a main header, a header and raw data per member, and an end
 * header. Headers are gathered in a scratch vector without their checksum, which PutBlock puts in
 * front. Errors travel back as text, with an empty string for success, so WriteArchiveFile opens
 * its output only once the bytes are complete.
 */
#include "tools/rarwriter/rar_writer.h"

#include <array>
#include <cstdio>

namespace rarwriter {
namespace {

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

constexpr uint8_t kMainHead = 0x73;
constexpr uint8_t kFileHead = 0x74;
constexpr uint8_t kEndHead = 0x7B;

constexpr uint16_t kLongBlock = 0x8000;     // a data area follows the header
constexpr uint16_t kEndSkipIfUnknown = 0x4000;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kVersion20 = 20;          // version needed to extract: 2.0
constexpr uint8_t kMethodStore = 0x30;
constexpr uint32_t kAttrArchive = 0x20;
// 2000-01-01 00:00:00 in MS-DOS form: fixed, so builds are reproducible.
constexpr uint32_t kDosTime = (20u << 25) | (1u << 21) | (1u << 16);

// Bytes of a file header before the name: 7 for CRC, type, flags and size, then 25 for the file's
// own fields.
constexpr size_t kFileHeadFixed = 32;

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A block header: the CRC16 covers everything after the CRC field itself.
void PutBlock(std::vector<uint8_t>& out, const std::vector<uint8_t>& afterCrc) {
  // Keeps the low 16 bits of the CRC-32. The size field inside afterCrc must already count these
  // two bytes: the main header gathers 11 bytes and states 13.
  Put16(out, Crc32(afterCrc.data(), afterCrc.size()) & 0xFFFF);
  out.insert(out.end(), afterCrc.begin(), afterCrc.end());
}

std::string CheckName(const std::string& name) {
  if (name.empty()) return "a member needs a name";
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) return "member name \"" + name + "\" is not printable ASCII";
  if (name.front() == '/' || name.back() == '/')
    return "member name \"" + name + "\" starts or ends with a folder separator";
  // The header size is a 16-bit field that counts the name too, so a name may have at most 65535 -
  // 32 = 65503 characters.
  if (name.size() > 0xFFFF - kFileHeadFixed) return "member name is too long";
  return "";
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  // Inverting on entry undoes the inversion on return, which is what lets a caller continue from
  // an earlier result.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string BuildArchive(const std::vector<Member>& members, std::vector<uint8_t>* archive) {
  // All members are checked before a byte is laid out, so on an error *archive keeps what it held.
  for (const Member& m : members) {
    if (std::string why = CheckName(m.name); !why.empty()) return why;
    if (m.data.size() > 0xFFFFFFFFu) return "member \"" + m.name + "\" is 4 GiB or larger";
  }

  std::vector<uint8_t> out(kMarker, kMarker + sizeof kMarker);

  std::vector<uint8_t> head = {kMainHead};
  Put16(head, 0);   // flags: one volume, not solid, no comment
  Put16(head, 13);  // header size
  Put16(head, 0);   // reserved
  Put32(head, 0);   // reserved
  PutBlock(out, head);

  for (const Member& m : members) {
    const uint32_t packed = static_cast<uint32_t>(m.data.size());
    std::string stored = m.name;
    for (char& c : stored)
      if (c == '/') c = '\\';

    head = {kFileHead};
    Put16(head, kLongBlock);
    Put16(head, static_cast<uint32_t>(kFileHeadFixed + stored.size()));
    Put32(head, packed);
    // An override changes this field alone. The packed size still matches the data that follows,
    // so a reader can find the next block.
    Put32(head, m.declaredSize.value_or(packed));
    head.push_back(kHostWin32);
    Put32(head, Crc32(m.data.data(), m.data.size()));
    Put32(head, kDosTime);
    head.push_back(kVersion20);
    head.push_back(kMethodStore);
    Put16(head, static_cast<uint32_t>(stored.size()));
    Put32(head, kAttrArchive);
    head.insert(head.end(), stored.begin(), stored.end());
    PutBlock(out, head);
    out.insert(out.end(), m.data.begin(), m.data.end());
  }

  head = {kEndHead};
  Put16(head, kEndSkipIfUnknown);
  Put16(head, 7);
  PutBlock(out, head);

  *archive = std::move(out);
  return "";
}

std::string WriteArchiveFile(const std::string& path, const std::vector<Member>& members) {
  std::vector<uint8_t> bytes;
  if (std::string why = BuildArchive(members, &bytes); !why.empty()) return why;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot create " + path;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; buffered bytes may
  // also fail only here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    std::remove(path.c_str());
    return "cannot write " + path;
  }
  return "";
}

}  // namespace rarwriter
