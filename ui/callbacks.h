// Control callbacks of the main panel, and the helper that writes a line to a text box.
#pragma once

#define VT_CALLBACK(name) int name(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)

VT_CALLBACK(OnBrowser);
VT_CALLBACK(OnSelectYPIF_Dir);
VT_CALLBACK(OnExit);
VT_CALLBACK(OnSelectPort);
VT_CALLBACK(OnSendCmd);
VT_CALLBACK(OnRFD);
VT_CALLBACK(OnDoProvisioning);
VT_CALLBACK(OnConnect);
VT_CALLBACK(OnMore);
VT_CALLBACK(OnTest);
VT_CALLBACK(OnRandKey);
// Keys in the fields: Return and the history in Command, Return in Network ID and Device Tag.
VT_CALLBACK(OnCommandKey);
VT_CALLBACK(OnNetworkIdKey);
VT_CALLBACK(OnDeviceTagKey);

int AppendTextBox(int control, const char *text);
