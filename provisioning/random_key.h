// Fresh join keys from the operating system's secure random source.
#pragma once

constexpr int RANDOM_KEY_SIZE = 33;
constexpr int RANDOM_SOURCE_FAILED = -1;

// Writes 32 lower-case hex digits and a NUL into key and returns 0. When the secure source
// fails it returns RANDOM_SOURCE_FAILED and leaves key as it was: never a weaker key.
int GenRandomKey(char key[RANDOM_KEY_SIZE]);
