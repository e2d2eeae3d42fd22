// YPIFFileCreator: the library that writes a YPIF file from one provisioning record.
//
// File layout, version 1 (all numbers little-endian):
//   offset  0  4 bytes  magic "YPIF"
//   offset  4  2 bytes  format version (1)
//   offset  6  2 bytes  header length in bytes (24)
//   offset  8 12 bytes  the parameter block exactly as the caller passed it
//   offset 20  4 bytes  record length in bytes
//   offset 24           the record bytes, as passed (no terminator added)
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define YPIF_EXPORT extern "C" __declspec(dllexport)
#else
#define YPIF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

constexpr int YPIF_PARAM_BLOCK_SIZE = 12;
constexpr int YPIF_OUT_AREA_SIZE = 8;
constexpr std::uint16_t YPIF_FORMAT_VERSION = 1;
constexpr int YPIF_HEADER_SIZE = 24;

// Results of MakeYPIFFile; 0 is success.
constexpr int YPIF_OK = 0;
constexpr int YPIF_BAD_ARGUMENT = 1;      // null pointer, negative length, name not UTF-16 or not a plain name
constexpr int YPIF_BAD_PARAMETERS = 2;    // parameter block without its "Y0Y0" signature
constexpr int YPIF_CANNOT_CREATE = 3;     // the file could not be created in the current directory
constexpr int YPIF_WRITE_FAILED = 4;      // the file could not be written in full

// Creates (or replaces) the file `fileName` (UTF-16LE, NUL-terminated) in the current directory
// holding the header and `length` bytes of `record`. The out area receives the file size and the
// format version (two 32-bit little-endian numbers).
using MakeYPIFFileFn = int (*)(const char16_t *fileName, const char *record, int length,
                               const unsigned char *parameterBlock, unsigned char *outArea);

YPIF_EXPORT int MakeYPIFFile(const char16_t *fileName, const char *record, int length,
                             const unsigned char *parameterBlock, unsigned char *outArea);
