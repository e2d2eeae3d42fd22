/*
 * Turns one record into a YPIF file in the current directory. The UTF-16 name is converted and
 * checked, the parameter block's signature is checked and a 24-byte header is built. Header and
 * record then pass through the platform calls create, write and finish, and on failure the file is
 * removed. Success fills the out area.
 */
#include "ypif/ypif_file_creator.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "ypif/ypif_file_creator_platform.h"

namespace {

// Low byte first: 0x0118 is stored as 0x18, 0x01.
void PutLe16(unsigned char *at, std::uint16_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(unsigned char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xff);
}

// UTF-16 to UTF-8; false on a broken surrogate or an overlong name.
bool NameToUtf8(const char16_t *name, std::string &out)
{
    // Refuses a name once index 1025 is reached; a high surrogate at the very end meets the
    // terminator as its partner and fails.
    for (int i = 0; name[i] != 0; ++i) {
        if (i > 1024)
            return false;
        std::uint32_t c = name[i];
        if (c >= 0xd800 && c <= 0xdbff) {
            std::uint32_t low = name[i + 1];
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as
            // four bytes.
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        } else if (c >= 0xdc00 && c <= 0xdfff) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return true;
}

// The library writes into the current directory only.
bool IsPlainName(const std::string &name)
{
    // Separators, control characters and the dot names could point outside the current directory
    // or at the directory itself.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

bool WriteAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        long n = WriteYPIFOutput(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

YPIF_EXPORT int MakeYPIFFile(const char16_t *fileName, const char *record, int length,
                             const unsigned char *parameterBlock, unsigned char *outArea)
{
    if (!fileName || !record || length < 0 || !parameterBlock || !outArea)
        return YPIF_BAD_ARGUMENT;
    std::string name;
    if (!NameToUtf8(fileName, name) || !IsPlainName(name))
        return YPIF_BAD_ARGUMENT;
    // Only the first four of the twelve bytes are checked; all twelve are copied unchanged into
    // bytes 8..19.
    if (parameterBlock[0] != 'Y' || parameterBlock[1] != '0' || parameterBlock[2] != 'Y' || parameterBlock[3] != '0')
        return YPIF_BAD_PARAMETERS;

    unsigned char header[YPIF_HEADER_SIZE] = {'Y', 'P', 'I', 'F'};
    PutLe16(header + 4, YPIF_FORMAT_VERSION);
    PutLe16(header + 6, YPIF_HEADER_SIZE);
    for (int i = 0; i < YPIF_PARAM_BLOCK_SIZE; ++i)
        header[8 + i] = parameterBlock[i];
    // Record length goes in bytes 20..23, and the record itself follows directly at offset 24.
    PutLe32(header + 20, static_cast<std::uint32_t>(length));

    int fd = CreateYPIFOutput(fileName, name);
    if (fd < 0)
        return YPIF_CANNOT_CREATE;
    bool written = WriteAll(fd, header, sizeof header) &&
                   WriteAll(fd, reinterpret_cast<const unsigned char *>(record), static_cast<std::size_t>(length));
    // Finish runs before the && so the descriptor is closed even after a failed write; written
    // first would short-circuit it.
    written = FinishYPIFOutput(fd) && written;
    if (!written) {
        // No half file is left behind to be taken for a good one.
        RemoveYPIFOutput(fileName, name);
        return YPIF_WRITE_FAILED;
    }

    // File size is header plus record, so a 100-byte record gives 124.
    PutLe32(outArea, static_cast<std::uint32_t>(YPIF_HEADER_SIZE + length));
    PutLe32(outArea + 4, YPIF_FORMAT_VERSION);
    return YPIF_OK;
}
