// Configuration values kept apart from the logic.
#pragma once

// The join key a fresh installation starts with; a JoinKey in the settings file replaces it.
// Identification also recognises key-only firmware by its first eight digits.
inline constexpr const char DEFAULT_JOIN_KEY[] = "5e8a17f3b2d6094e7a1c3f58d2b6e490";
