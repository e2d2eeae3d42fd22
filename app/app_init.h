#pragma once

#include <cstddef>

int AppInit();

// The home folder from the environment, or an empty text when none can be formed (see home_folder.cpp).
void FormHomeDir(char *homeDir, std::size_t size);
