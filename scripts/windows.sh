# Shared by cross-windows and package-windows: the Qt for Windows, the cross build, the files a program
# needs beside it, and wine. Sourced after lib.sh.

QT_WINDOWS_SHA256=6c917553c725863756fc01d2a7da9a336489df047f0c32a093e6fd8388b9b85a
QT_WINDOWS_TARBALL_NAME=qt6.4.2-mingw-w64-x86_64.tar.xz
MINGW_RUNTIME=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
QT_WINDOWS_DLLS=(Qt6Core Qt6Gui Qt6Widgets Qt6Sql Qt6SerialPort)
QT_WINDOWS_PLUGINS=(platforms/qwindows.dll platforms/qoffscreen.dll sqldrivers/qsqlite.dll
  styles/qwindowsvistastyle.dll)

# Sets QT_WINDOWS to the Qt for Windows: /opt/qt6-mingw, else unpacked there from the tarball named by
# VT_QT_WINDOWS_TARBALL or found beside the project's shared folder, after checking its SHA-256.
# Fails with the reason when there is none.
find_qt_windows() {
  QT_WINDOWS=/opt/qt6-mingw
  [ -f "$QT_WINDOWS/lib/cmake/Qt6/qt.toolchain.cmake" ] && return 0
  local tarball="${VT_QT_WINDOWS_TARBALL:-}" candidate
  if [ -z "$tarball" ]; then
    for candidate in "$ROOT/../shared/toolchains" "$ROOT/../../shared/toolchains" /work/shared/toolchains; do
      [ -f "$candidate/$QT_WINDOWS_TARBALL_NAME" ] && { tarball="$candidate/$QT_WINDOWS_TARBALL_NAME"; break; }
    done
  fi
  if [ -z "$tarball" ] || [ ! -f "$tarball" ]; then
    echo "No Qt for Windows: $QT_WINDOWS is missing and no $QT_WINDOWS_TARBALL_NAME was found" \
      "(set VT_QT_WINDOWS_TARBALL to its path)." >&2
    return 1
  fi
  echo "Checking $tarball"
  if ! echo "$QT_WINDOWS_SHA256  $tarball" | sha256sum -c --status; then
    echo "$tarball does not have the SHA-256 $QT_WINDOWS_SHA256: not used." >&2
    return 1
  fi
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Its CMake files chain-load the MinGW toolchain from /opt/qt6-mingw: it is made to live there.
  $sudo tar -C /opt -xJf "$tarball" || { echo "Could not unpack $tarball into /opt." >&2; return 1; }
  [ -f "$QT_WINDOWS/lib/cmake/Qt6/qt.toolchain.cmake" ] || { echo "$tarball holds no qt6-mingw." >&2; return 1; }
}

# build_windows DIR: the three programs and the YPIF library for Windows, in DIR/bin, optimised as the
# Linux build is (at -O3, GCC 12 warns of overlaps in inlined string copies that cannot happen).
build_windows() {
  local dir="$1"
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_TOOLCHAIN_FILE="$QT_WINDOWS/lib/cmake/Qt6/qt.toolchain.cmake" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# stage_windows_runtime BIN DEST: the programs of BIN with everything they load at run time, into DEST.
stage_windows_runtime() {
  local bin="$1" dest="$2" name plugin
  mkdir -p "$dest"
  for name in vt_zezezo.exe vt_zezezo-cli.exe vt_zezezo-station.exe YPIFFileCreator.dll; do
    [ "$bin/$name" -ef "$dest/$name" ] || cp "$bin/$name" "$dest/"
  done
  for name in "${QT_WINDOWS_DLLS[@]}"; do cp "$QT_WINDOWS/bin/$name.dll" "$dest/"; done
  for plugin in "${QT_WINDOWS_PLUGINS[@]}"; do
    mkdir -p "$dest/$(dirname "$plugin")"
    cp "$QT_WINDOWS/plugins/$plugin" "$dest/$plugin"
  done
  cp "${MINGW_RUNTIME[@]}" "$dest/"
}

# stage_licenses DEST: the licence texts of everything shipped, in DEST/licenses, copied from the Debian
# packages the files come from, with the project's own LICENSE and the notice of what is whose.
stage_licenses() {
  local dest="$1/licenses"
  mkdir -p "$dest"
  cp "$ROOT/LICENSE" "$dest/vt_zezezo-LICENSE.txt"
  cp "$ROOT/windows/licenses-notice.txt" "$dest/README.txt"
  cp /usr/share/common-licenses/LGPL-3 "$dest/Qt-LGPL-3.0.txt"
  cp /usr/share/common-licenses/GPL-3 "$dest/GPL-3.0.txt"
  cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$dest/GCC-runtime.txt"
  cp /usr/share/doc/mingw-w64-common/copyright "$dest/MinGW-w64-runtime.txt"
  cp /usr/share/doc/libsqlite3-0/copyright "$dest/SQLite.txt"
  # Notepad of older Windows shows LF-only text as one line.
  sed -i 's/\r*$/\r/' "$dest"/*.txt
}

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# The prefixes' Windows account: a name outside ASCII, so the profile folder C:\users\Jürgen takes every
# file the programs keep. Wine reads the Linux arguments and names in the locale's charset: UTF-8.
WINE_USER=Jürgen

# wine_prefix DIR: a new wine prefix in DIR (anything there before is removed), with a wineserver kept
# running so the volatile registry keys stay. Its fonts are wine's own (fonts-wine: Tahoma, MS Sans Serif,
# ...), none put in place of another. Its desktop names a dialog font it has, as Windows' does (see
# wine_desktop_font).
wine_prefix() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
  export USER="$WINE_USER" LC_ALL=C.UTF-8
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -p  # detaches; stopped by wine_stop
  "$WINE" wineboot -i >/dev/null 2>&1
  # A program that aborts ends with its status, instead of waiting in wine's crash dialog for a click.
  wine_reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  # Wine keeps its own fonts outside the list of installed fonts, where Windows has its own and where Qt
  # looks: listed as Windows lists Tahoma.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" file
  for file in tahoma tahomabd; do cp "/usr/share/wine/fonts/$file.ttf" "$fonts/"; done
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
  wine_reg add "$key" /v 'Tahoma (TrueType)' /t REG_SZ /d tahoma.ttf /f
  wine_reg add "$key" /v 'Tahoma Bold (TrueType)' /t REG_SZ /d tahomabd.ttf /f
  wine_desktop_font Tahoma
}

# wine_desktop_font FACE: the desktop's fonts (message boxes, menus, captions, status bars) in FACE at 9 pt.
# Windows 10 names Segoe UI there, a font it has; a new wine prefix names "MS Shell Dlg", a substitute name
# that Qt (which takes its default font from the message font) cannot find among the fonts, so it falls
# back to a serif font no Windows PC shows. Wine's own Tahoma is the nearest font a prefix has.
wine_desktop_font() {
  local face="" char index weight name
  for ((index = 0; index < ${#1}; index++)); do
    printf -v char '%02X00' "'${1:index:1}"
    face+="$char"
  done
  while ((${#face} < 128)); do face+=0; done
  # LOGFONTW: height -12 (9 pt at 96 dpi), width, escapement, orientation, weight, italic ... pitch, face.
  for name in CaptionFont SmCaptionFont IconFont MenuFont MessageFont StatusFont; do
    weight=90010000
    [ "$name" = CaptionFont ] && weight=BC020000
    wine_reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v "$name" /t REG_BINARY \
      /d "F4FFFFFF000000000000000000000000${weight}0000000000000022${face}" /f
  done
}

wine_reg() { "$WINE" reg "$@" >/dev/null 2>&1; }

# Ends every program of the prefix and its wineserver.
wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && "$WINESERVER" -k 2>/dev/null || true
}
