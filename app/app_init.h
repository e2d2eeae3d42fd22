#pragma once

#include <cstddef>
#include <string>

int AppInit();

// The settings file of the single-port tool and of the command line, in the home folder.
constexpr char SETTINGS_FILE_NAME[] = "vt_zezezo.ini";

// The home folder from the environment, or an empty text when none can be formed (see home_folder.cpp).
void FormHomeDir(char *homeDir, std::size_t size);
// The environment variable `name` in UTF-8 (an empty value counts as set); false when it is not set.
bool EnvironmentText(const char *name, std::string &value);
// Where the home folder goes without HOMEDRIVE: $HOME on POSIX systems, nothing on Windows (the platform's file).
const char *HomeFolderFallback();
// Makes the home folder, owner only, when it is missing; true when it is there as a folder.
bool MakeHomeDir(const char *homeDir);
// `fileName` in the home folder, or the bare name (in the working directory) when there is no home folder.
std::string HomeFilePath(const char *homeDir, const char *fileName);
