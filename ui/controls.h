// The main panel and its controls, as every subsystem addresses them.
#pragma once

constexpr int MPANEL = 1;

constexpr int B_BROWS = 2;
constexpr int B_SELECT_YPIF_DIR = 3;
constexpr int B_EXIT = 4;
constexpr int N_COMMPORT = 5;
constexpr int B_SENDCMD = 6;
constexpr int B_RFD = 7;
constexpr int B_DO_PROVISIONING = 8;
constexpr int B_CONNECT = 9;
constexpr int TB_OUTTEXT = 10;
constexpr int TB_COMMTEXT = 11;
constexpr int S_COMMAND = 12;
constexpr int N_NETWORK_ID = 13;
constexpr int S_YPIF_DIR = 14;
constexpr int S_LOGFILE = 15;
constexpr int S_JOIN_KEY = 16;
constexpr int S_DEVICE_TAG = 17;
constexpr int SPLITTER_2 = 18;
constexpr int SPLITTER = 19;
constexpr int TEXTMSG = 20;
constexpr int B_MORE = 21;
constexpr int B_TEST = 22;
constexpr int T_SWID = 23;
constexpr int TEXTMSG_2 = 24;
constexpr int T_HWID = 25;
constexpr int CB_LOG2FILE = 26;
constexpr int CB_RANDKEY = 27;
// Beside the specified controls: says "Working..." in large type while a sequence waits for the detector.
constexpr int T_WORKING = 28;

constexpr int PANEL_HEIGHT_COLLAPSED = 363;
constexpr int PANEL_HEIGHT_EXPANDED = 533;
