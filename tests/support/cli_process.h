// vt_zezezo-cli as a child process of a test: the real program, with HOME set to the test's home folder
// (HOMEDRIVE and HOMEPATH taken away), started in that folder with no standard input.
#pragma once

#include <QStringList>
#include <string>

class QProcess;

// Starts it; false with the reason in `error` when it does not start.
bool StartCli(QProcess &process, const std::string &home, const QStringList &arguments, std::string *error);
