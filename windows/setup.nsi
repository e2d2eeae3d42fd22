; The setup of the VT Provisioning Tool, built by scripts/package-windows with makensis:
;   makensis -DVERSION=1.9 -DSTAGE=<folder of the zip> -DOUTFILE=<setup.exe> -DICON=<.ico> windows/setup.nsi
; It installs the folder of the zip, adds Start-menu entries and an uninstaller in Apps & features. The
; uninstaller removes exactly the files installed (listed in uninstall-files.nsh) and never the user's
; Veltrona folder with its settings, log and records.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vt_zezezo"
!define MENU "$SMPROGRAMS\VT Provisioning Tool"

Name "VT Provisioning Tool ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\Veltrona\VT Provisioning Tool"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "VT Provisioning Tool"
VIAddVersionKey "CompanyName" "Veltrona"
VIAddVersionKey "FileDescription" "VT Provisioning Tool setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (C) Veltrona. All rights reserved."

LicenseData "${STAGE}\licenses\vt_zezezo-LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "VT Provisioning Tool"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\VT Provisioning Tool.lnk" "$INSTDIR\vt_zezezo.exe"
  CreateShortcut "${MENU}\VT Provisioning Station.lnk" "$INSTDIR\vt_zezezo-station.exe"
  CreateShortcut "${MENU}\README.lnk" "$INSTDIR\README.txt"
  WriteRegStr HKLM "${KEY}" "DisplayName" "VT Provisioning Tool"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "Veltrona"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\vt_zezezo.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${STAGE}\..\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The Veltrona folder of Program Files, when the default place was used and nothing else is in it.
  StrCmp "$INSTDIR" "$PROGRAMFILES64\Veltrona\VT Provisioning Tool" 0 +2
    RMDir "$PROGRAMFILES64\Veltrona"
  Delete "${MENU}\VT Provisioning Tool.lnk"
  Delete "${MENU}\VT Provisioning Station.lnk"
  Delete "${MENU}\README.lnk"
  RMDir "${MENU}"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
