// Port names as a person types them: "COM31", "com31" or "31".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Port numbers start at 1, as the system numbers them, and take nine digits at most.
constexpr int PORT_NUMBER_HIGHEST = 999999999;

// "COM31", "com31", "Com31", "31" or "031": the number 31; anything else, "COM0" included, is nothing.
std::optional<int> ParsePortNumber(std::string_view text);
// "COM11,COM12" or one name: every number in the order given, repeats kept for the caller to judge.
// On a bad name returns false with the one-line reason in `error`.
bool ParsePortList(std::string_view text, std::vector<int> &ports, std::string &error);
// 31 -> "COM31", the name the port list shows.
std::string PortListName(int number);
