// The form a join key must have before it goes to a detector.
#pragma once

constexpr int JOIN_KEY_DIGITS = 32;

// Exactly 32 hexadecimal digits, either case.
bool IsHexJoinKey(const char *key);
