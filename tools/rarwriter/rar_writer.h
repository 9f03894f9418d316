// Writes RAR 4.x archives whose members are stored (not compressed), with
// correct header CRC16s and file CRC32s. Used to make the .rgm and .rsn
// examples and the archives our tests read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rarwriter {

struct Member {
  // As it is stored: printable ASCII, '/' between folders (written as '\').
  std::string name;
  std::vector<uint8_t> data;
  // Unpacked size to write into the header instead of the data's size. Only
  // tests set it, to make an archive that lies about a member.
  std::optional<uint32_t> declaredSize;
};

// The CRC-32 of zlib and PKZIP (reflected 0xEDB88320); continue with the
// previous result as crc.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Lays out the whole archive in memory. Returns "" on success, else the
// reason no archive can hold the members.
std::string BuildArchive(const std::vector<Member>& members, std::vector<uint8_t>* archive);

// BuildArchive, then writes the file; a failed write leaves no file behind.
std::string WriteArchiveFile(const std::string& path, const std::vector<Member>& members);

}  // namespace rarwriter
