// The one record of process-wide values. Every subsystem reads and writes its fields;
// all access happens on the user-interface thread.
#pragma once

#include <cstdint>

struct IniObject;
using IniText = IniObject *;

enum ProvisioningScheme { SCHEME_KEY_ONLY = 0, SCHEME_TAGGED = 1, SCHEME_YPIF = 2 };

// Paths are 260 bytes, the join key 33, tags and identity texts 32, the version line 128.
constexpr int PATH_SIZE = 260;
constexpr int JOIN_KEY_SIZE = 33;
constexpr int SHORT_TEXT_SIZE = 32;
constexpr int SW_VERSION_SIZE = 128;
constexpr int RX_BUFFER_SIZE = 1024;
constexpr int YPIF_RECORD_SIZE = 1024;

struct AppState {
    int panelHandle = 0;
    IniText iniHandle = nullptr;
    char homeDir[PATH_SIZE] = "";
    char iniPath[PATH_SIZE] = "vt_zezezo.ini";
    char logPath[PATH_SIZE] = "vt_zezezo.log";
    char ypifDir[PATH_SIZE] = "";
    int comPort = 1;
    int comOpen = 0;
    std::uint16_t networkId = 0x037a;
    char deviceTag[SHORT_TEXT_SIZE] = "VT-01";
    char joinKey[JOIN_KEY_SIZE] = "";  // set from the default join key setting at start
    int logToFile = 1;
    int logFileOpen = 0;
    int logFileHandle = 0;
    int randomKey = 1;
    int echoComm = 1;
    char windowTitle[256] = "VT Provisioning Tool v1.9";
    int provScheme = SCHEME_KEY_ONLY;
    int provisioningSupported = 0;
    char serialNumber[SHORT_TEXT_SIZE] = "";
    char hwVersion[SHORT_TEXT_SIZE] = "";
    char macAddress[SHORT_TEXT_SIZE] = "";
    char swVersion[SW_VERSION_SIZE] = "";
    int promptSeen = 0;
    int doneSeen = 0;
    int rxBusy = 0;
    char rxBuffer[RX_BUFFER_SIZE] = {};
    int rxCount = 0;
    char ypifRecord[YPIF_RECORD_SIZE] = "";
    char ypifFileName[PATH_SIZE] = "";

    AppState();
};

extern AppState app;
