#pragma once

#include <string>

// The name the operating system knows the person running the tool by; empty when it cannot tell.
std::string OsUserName();

// Creates `path` readable and writable by its owner alone, or leaves an existing file as it is.
// False with the reason in `error` when the file neither exists nor can be made.
bool CreateOwnerOnlyFile(const std::string &path, std::string &error);
