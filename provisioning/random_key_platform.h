// The operating system's secure random source (random_key_posix.cpp, random_key_win.cpp).
#pragma once

#include <cstddef>

// Fills all of buffer or fails; no fallback to anything weaker.
bool SecureRandomBytes(unsigned char *buffer, std::size_t size);
