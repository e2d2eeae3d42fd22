# The checks of the Windows programs under wine, shared by cross-windows and package-windows. Sourced after
# lib.sh and windows.sh, with $work a scratch folder and $linux the Linux build (wgd-sim, the reference).
# Each check prints what it checked and returns non-zero (ending the script) when it does not hold.

pids=()  # the processes started here, in the order started

wine_checks_cleanup() {
  local status=$? i
  wine_stop
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
  return "$status"
}

ok() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local tries="$2"
  until eval "$1"; do
    ((tries-- > 0)) || return 1
    sleep 0.1
  done
}

# Runs a Windows program under wine; its output with the CR of each line end removed.
run_wine() { "$WINE" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

windows_path() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The Windows home folder of the prefix (HOMEDRIVE and HOMEPATH under wine), as a Linux path.
windows_home() { echo "$WINEPREFIX/drive_c/users/$WINE_USER/Veltrona"; }

# start_x_server [WIDTHxHEIGHT]: a private X server, 1024x768 unless told.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for '[ -s "$work/display" ]' 100 || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# start_sim NAME COM [wgd-sim options]: a detector on a pseudo-terminal linked as $work/NAME/ports/COM<n>,
# recording every byte it receives in $work/NAME.transcript; SIM_PTY is its terminal.
start_sim() {
  local name="$1" com="$2"
  shift 2
  mkdir -p "$work/$name"
  "$linux/bin/wgd-sim" --ports-dir "$work/$name/ports" --com "$com" --transcript "$work/$name.transcript" "$@" \
    >"$work/$name.out" 2>&1 &
  pids+=($!)
  wait_for 'grep -q "^ready" "$work/$name.out"' 100 || { cat "$work/$name.out"; fail "wgd-sim $name did not start"; }
  SIM_PTY="$(awk '/^ready/ {print $3; exit}' "$work/$name.out")"
}

# wine_com COM PTY: COM<n> of the prefix is the terminal PTY, listed in the registry as Windows lists it.
wine_com() {
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$1"
  wine_reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\Serial$1" /t REG_SZ /d "COM$1" /f
}

# The bytes of a transcript in the order received, one hex pair per line.
received_bytes() { awk '!/^#/ { for (i = 2; i <= NF; i++) print $i }' "$1"; }

check_ports() {
  local bin="$1" out
  start_sim wine 3 --silent
  wine_com 3 "$SIM_PTY"
  out="$(run_wine "$bin/vt_zezezo-cli.exe" ports)" || fail "vt_zezezo-cli.exe ports ended with an error: $out"
  grep -Eq '^COM3( |$)' <<<"$out" || fail "vt_zezezo-cli.exe ports does not list COM3: $out"
  ok "vt_zezezo-cli.exe ports lists COM3 (the registry's port, linked to wgd-sim's $SIM_PTY)"
}

# A detector that never answers: the Windows build must send what the Linux build sends (two CRs, the
# recovery bytes, the CR after the wait).
check_identify() {
  local bin="$1" linux_home="$work/linux-home" status
  start_sim linux 3 --silent
  mkdir -p "$linux_home/Veltrona"
  ln -sfn "$work/linux/ports" "$linux_home/Veltrona/ports"
  env -u HOMEDRIVE -u HOMEPATH HOME="$linux_home" "$linux/bin/vt_zezezo-cli" identify --port COM3 \
    >"$work/identify-linux.out" 2>&1 &
  local linux_pid=$!
  pids+=($linux_pid)
  run_wine "$bin/vt_zezezo-cli.exe" identify --port COM3 >"$work/identify-wine.out" && status=0 || status=$?
  wait "$linux_pid" || true
  [ "$status" -ne 0 ] || fail "identify under wine reported success with no detector answering"
  received_bytes "$work/linux.transcript" >"$work/bytes-linux"
  received_bytes "$work/wine.transcript" >"$work/bytes-wine"
  [ -s "$work/bytes-linux" ] || fail "the Linux build sent nothing to the detector"
  grep -qx 72 "$work/bytes-linux" || fail "the Linux build sent no recovery bytes (72 00)"
  if ! cmp -s "$work/bytes-linux" "$work/bytes-wine"; then
    cat "$work/identify-wine.out"
    diff "$work/bytes-linux" "$work/bytes-wine" || true
    fail "identify --port COM3 under wine sent other bytes than the Linux build"
  fi
  ok "identify --port COM3 under wine sent the Linux build's bytes: $(tr '\n' ' ' <"$work/bytes-wine")(status $status)"
}

# The four record forms of a log, imported under wine and on Linux: the same rows and the same YPIF file.
check_records() {
  local bin="$1" log="$work/records.log" linux_home="$work/linux-home"
  printf '%s\r\n' \
    "03-14-2025 10:21:07: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), MAC=0013A20041B7C9E5, NetworkID=037a, DeviceTag=VT-01, JoinKey=ad73aadeb76aec6c1500c2ea606ebfc1" \
    "03-14-2025 10:22:15: SN=WGD23110043, HWVER=C3, SWVER=fw, with a comma, DeviceTag=VT-02, MAC,JoinKey,NetworkID=0013:A200:41B7:C9E6,7C 82 CD D9 A2 94 8F E2 0E 97 0A 85 F2 46 F2 CF,890" \
    "03-14-2025 10:23:02: SN=WGD23110044, HWVER=C4, SWVER=WGD firmware V2.14.3 (Nov  8 2023), MAC,JoinKey,NetworkID=" \
    "0013:A200:41B7:C9E7,A6 DF 55 9B 1C FB A9 72 0D B4 61 89 97 09 2F E3,65535" \
    "03-14-2025 10:24:40: SN=WGD23110042, HWVER=C3, SWVER=WGD firmware V2.14.3 (Nov  8 2023), MAC=0013A20041B7C9E5, Reset to factory default." \
    >"$log"
  mkdir -p "$linux_home/Veltrona" "$work/ypif-linux" "$work/ypif-wine"
  local on_linux=(env -u HOMEDRIVE -u HOMEPATH HOME="$linux_home" "$linux/bin/vt_zezezo-cli")
  "${on_linux[@]}" records import-log "$log" >/dev/null || fail "records import-log failed on Linux"
  "${on_linux[@]}" records --format csv >"$work/records-linux.csv" || fail "records failed on Linux"
  "${on_linux[@]}" records export-ypif --mac 0013A20041B7C9E5 --dir "$work/ypif-linux" >/dev/null ||
    fail "records export-ypif failed on Linux"

  local out
  out="$(run_wine "$bin/vt_zezezo-cli.exe" records import-log "$(windows_path "$log")")" ||
    fail "records import-log under wine: $out"
  run_wine "$bin/vt_zezezo-cli.exe" records --format csv >"$work/records-wine.csv" ||
    fail "records under wine: $(cat "$work/records-wine.csv")"
  out="$(run_wine "$bin/vt_zezezo-cli.exe" records export-ypif --mac 0013A20041B7C9E5 \
    --dir "$(windows_path "$work/ypif-wine")")" || fail "records export-ypif under wine: $out"

  [ "$(wc -l <"$work/records-linux.csv")" -eq 5 ] || fail "Linux gave not the header and four rows: $(cat "$work/records-linux.csv")"
  if ! diff "$work/records-linux.csv" "$work/records-wine.csv"; then
    fail "records --format csv under wine differs from Linux (above)"
  fi
  ok "records import-log, then records --format csv under wine: the Linux rows ($(($(wc -l <"$work/records-wine.csv") - 1)) rows)"
  local ypif_linux=("$work/ypif-linux"/*.ypif) ypif_wine=("$work/ypif-wine"/*.ypif)
  [ -f "${ypif_linux[0]}" ] || fail "records export-ypif wrote no YPIF file on Linux"
  [ -f "${ypif_wine[0]}" ] || fail "records export-ypif wrote no YPIF file under wine"
  [ "$(basename "${ypif_linux[0]}")" = "$(basename "${ypif_wine[0]}")" ] || fail "the YPIF files are named apart"
  cmp "${ypif_linux[0]}" "${ypif_wine[0]}" || fail "the YPIF file under wine differs from Linux"
  ok "records export-ypif under wine: $(basename "${ypif_wine[0]}") as on Linux"
  [ -f "$(windows_home)/vt_zezezo.db" ] || fail "vt_zezezo.db is not in the Windows home folder $(windows_home)"
  ok "vt_zezezo.db is in the Windows home folder (C:\\users\\$WINE_USER\\Veltrona)"
}

# find_window NAME SECONDS: the first visible window whose title matches NAME, on standard output. Searched
# again and again rather than with --sync, which gives up on the BadWindow of a window wine has just dropped.
find_window() {
  local deadline=$((SECONDS + $2)) found
  while ((SECONDS < deadline)); do
    found="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)"
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.2
  done
  return 1
}

# xdotool's click at window coordinates.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# The window on the X server: Connect (the detector hears the window's wake-up, but wine's serial ports
# carry no answers), Do Provisioning (nothing to provision without an identified detector), a screenshot,
# then Exit, which must write the settings file the Windows way: CR LF, backslashes doubled.
check_window() {
  local bin="$1" home ini
  home="$(windows_home)"
  ini="$home/vt_zezezo.ini"
  mkdir -p "$home"
  printf '[vt_zezezo]\r\nCommPort = 3\r\n\r\n' >"$ini"
  "$WINE" "$bin/vt_zezezo.exe" >"$work/window.out" 2>&1 &
  local tool=$! window
  pids+=($tool)
  window="$(find_window 'VT Provisioning Tool v1.9' 120)" || true
  [ -n "$window" ] || { cat "$work/window.out"; fail "the window of vt_zezezo.exe did not appear under wine"; }
  ok "vt_zezezo.exe shows its window under wine"
  check_second_window "$bin"
  sleep 2
  # Centres of the buttons in window coordinates (top, left, height, width in the panel's table).
  local before
  before="$(received_bytes "$work/wine.transcript" | wc -l)"
  click "$window" $((192 + 90 / 2)) $((17 + 24 / 2)) # Connect
  # The whole wake-up: CR, CR, the recovery bytes and the CR after the 15 s wait.
  wait_for '[ "$(received_bytes "$work/wine.transcript" | wc -l)" -ge $((before + 5)) ]' 600 ||
    fail "Connect in the window sent $(($(received_bytes "$work/wine.transcript" | wc -l) - before)) bytes, not the wake-up's 5"
  ok "Connect in the window sent the wake-up to COM3: $(received_bytes "$work/wine.transcript" | tail -n +$((before + 1)) | tr '\n' ' ')"
  sleep 2
  click "$window" $((492 + 135 / 2)) $((142 + 35 / 2)) # Do Provisioning
  sleep 2
  mkdir -p "$ROOT/docs"
  /usr/bin/import -window "$window" +dither -colors 256 "PNG8:$work/windows.png" || fail "no screenshot of the window"
  mv "$work/windows.png" "$ROOT/docs/windows.png"
  ok "screenshot docs/windows.png ($(stat -c %s "$ROOT/docs/windows.png") bytes)"

  rm -f "$ini"
  click "$window" $((577 + 50 / 2)) $((17 + 24 / 2)) # Exit
  wait_for '! kill -0 "$tool" 2>/dev/null' 600 || fail "vt_zezezo.exe did not end on Exit"
  [ -s "$ini" ] || fail "Exit wrote no settings file $ini"
  if grep -q $'[^\r]$' "$ini" || grep -q $'^$' "$ini"; then
    od -c "$ini" | head -20
    fail "the settings file has a line that does not end in CR LF"
  fi
  grep -q '^YPIF_Dir = "C:\\\\users\\\\' "$ini" || { cat "$ini"; fail "the settings file has no YPIF_Dir with doubled backslashes"; }
  ok "Exit wrote the settings file with CR LF and doubled backslashes: $(grep '^YPIF_Dir' "$ini" | tr -d '\r')"
}

# A second vt_zezezo.exe while the first runs: its box (titled "VT Provisioning Tool", the window's own title
# has the version) appears, Return closes it, and it ends with status 3; the first stays.
check_second_window() {
  local bin="$1" second box status
  [ -f "$(windows_home)/vt_zezezo.lock" ] || fail "the running window holds no vt_zezezo.lock in $(windows_home)"
  "$WINE" "$bin/vt_zezezo.exe" >"$work/second-window.out" 2>&1 &
  second=$!
  pids+=($second)
  box="$(find_window '^VT Provisioning Tool$' 60)" || true
  [ -n "$box" ] || { cat "$work/second-window.out"; fail "a second vt_zezezo.exe showed no box saying one is running"; }
  xdotool windowfocus --sync "$box" key --clearmodifiers Return 2>/dev/null || xdotool key --window "$box" Return
  wait_for '! kill -0 "$second" 2>/dev/null' 300 || fail "the second vt_zezezo.exe did not end after its box"
  wait "$second" && status=0 || status=$?
  [ "$status" -eq 3 ] || fail "the second vt_zezezo.exe ended with status $status, not 3"
  [ -n "$(find_window 'VT Provisioning Tool v1.9' 5)" ] || fail "the first window went with the second start"
  ok "a second vt_zezezo.exe showed its box, ended with status 3, and the first window stays"
}

# Wine's own list of the prefix's Windows processes (its tasklist prints nothing).
wine_processes() { "$WINE" winedbg --command "info proc" 2>/dev/null | tr -d '\r'; }
# How many of them run the program $1.
count_wine_processes() { wine_processes | grep -c "'$1'" || true; }

# start_station: vt_zezezo-station.exe with COM3 and COM4 ticked; STATION is its process, STATION_WINDOW its
# window, STATION_TOOK the seconds it took to appear.
start_station() {
  local started=$SECONDS
  "$WINE" "$1/vt_zezezo-station.exe" --port COM3 --port COM4 --network-id 900 >"$work/station.out" 2>&1 &
  STATION=$!
  pids+=($STATION)
  STATION_WINDOW="$(find_window 'VT Provisioning Station' 120)" || true
  [ -n "$STATION_WINDOW" ] || { cat "$work/station.out"; fail "the station window did not appear under wine"; }
  STATION_TOOK=$((SECONDS - started))
  sleep 2
  xdotool windowfocus --sync "$STATION_WINDOW"
}

# F5 in the station window must start one worker per port as Windows processes.
start_workers() {
  xdotool key F5
  wait_for '[ "$(count_wine_processes vt_zezezo-cli.exe)" -eq 2 ]' 600 ||
    { wine_processes; cat "$work/station.out"; fail "F5 did not start two workers"; }
}

# The station window with COM3 and COM4 ticked: it must appear soon; F5 must start one worker per port as
# Windows processes; Esc must stop them and Ctrl+Q end the station; and a station killed outright must
# take its workers along.
check_station() {
  local bin="$1"
  start_sim wine4 4 --silent
  wine_com 4 "$SIM_PTY"
  [ "$(count_wine_processes vt_zezezo-cli.exe)" -eq 0 ] || fail "workers are running before the station starts"
  start_station "$bin"
  ((STATION_TOOK <= 20)) || fail "the station window took ${STATION_TOOK} s to appear"
  ok "vt_zezezo-station.exe shows its window after about ${STATION_TOOK} s"
  start_workers
  wine_processes | grep "vt_zezezo" || true
  ok "F5 started two workers, vt_zezezo-cli.exe under vt_zezezo-station.exe in wine's process list"
  sleep 2
  xdotool key Escape
  wait_for '[ "$(count_wine_processes vt_zezezo-cli.exe)" -eq 0 ]' 600 ||
    { wine_processes; cat "$work/station.out"; fail "Esc did not stop the workers"; }
  ok "Esc stopped both workers with the station's stop line"
  xdotool key ctrl+q
  wait_for '! kill -0 "$STATION" 2>/dev/null' 600 ||
    { wine_processes; cat "$work/station.out"; fail "the station did not end on Ctrl+Q"; }
  ok "Ctrl+Q ended the station ($(count_wine_processes vt_zezezo-station.exe) station, $(count_wine_processes vt_zezezo-cli.exe) workers left)"

  start_station "$bin"
  start_workers
  kill -KILL "$STATION"
  wait "$STATION" 2>/dev/null || true
  wait_for '[ "$(count_wine_processes vt_zezezo-cli.exe)" -eq 0 ]' 300 ||
    { wine_processes; fail "the workers outlived a station killed outright"; }
  ok "a station killed outright took both workers along (its job object ends them; so would their closed input)"
}

# vt_zezezo-cli.exe in a folder without the offscreen platform plugin must fail and say what is missing.
check_missing_platform_plugin() {
  local bin="$1" bare="$work/no-offscreen" out status
  mkdir -p "$bare"
  cp -r "$bin"/*.exe "$bin"/*.dll "$bin/platforms" "$bare/"
  rm "$bare/platforms/qoffscreen.dll"
  out="$(timeout 120 "$WINE" "$bare/vt_zezezo-cli.exe" ports 2>&1 | tr -d '\r')" && status=0 || status=$?
  [ "$status" -ne 124 ] || fail "vt_zezezo-cli.exe without qoffscreen.dll did not end within 120 s"
  [ "$status" -ne 0 ] || fail "vt_zezezo-cli.exe without qoffscreen.dll ended with status 0: $out"
  grep -q 'offscreen' <<<"$out" || fail "vt_zezezo-cli.exe without qoffscreen.dll did not say what is missing (status $status): $out"
  ok "vt_zezezo-cli.exe without platforms/qoffscreen.dll ends with status $status and says: $(grep -m1 offscreen <<<"$out")"
}

# The command line in a folder without YPIFFileCreator.dll names the file and where it must be.
check_missing_ypif_library() {
  local bin="$1" bare="$work/no-ypif" out status
  mkdir -p "$bare" "$work/ypif-none"
  cp -r "$bin"/*.exe "$bin"/*.dll "$bin/platforms" "$bin/sqldrivers" "$bare/"
  rm "$bare/YPIFFileCreator.dll"
  out="$(run_wine "$bare/vt_zezezo-cli.exe" records export-ypif --mac 0013A20041B7C9E5 \
    --dir "$(windows_path "$work/ypif-none")")" && status=0 || status=$?
  [ "$status" -ne 0 ] || fail "records export-ypif without YPIFFileCreator.dll ended with status 0: $out"
  local expected="YPIFFileCreator.dll is missing beside vt_zezezo-cli.exe in $(windows_path "$bare"): unpack the whole zip or run the setup again."
  grep -qxF "$expected" <<<"$out" || fail "records export-ypif without YPIFFileCreator.dll did not say \"$expected\": $out"
  ok "without YPIFFileCreator.dll, records export-ypif says: $expected"
}

# The platform code of the Qt-free part, each service checked by the smoke program itself.
check_smoke() {
  local bin="$1" out
  out="$(run_wine "$bin/vt_smoke.exe")" || { echo "$out"; fail "vt_smoke.exe found a Windows service that does not behave"; }
  grep -q '^smoke: all ok$' <<<"$out" || { echo "$out"; fail "vt_smoke.exe did not finish"; }
  ok "vt_smoke.exe: $(grep -c '^ok ' <<<"$out") platform checks passed"
}

# Files in C:\Prüfung for an account named Jürgen: each command reads and writes them by those names.
check_unicode_paths() {
  local bin="$1" folder="$WINEPREFIX/drive_c/Prüfung" out status
  mkdir -p "$folder/out"
  printf '%s\r\n' "03-15-2025 09:00:00: SN=WGD23110077, HWVER=C3, SWVER=fw, MAC=0013A20041B7C9F0, NetworkID=0101, DeviceTag=VT-77, JoinKey=00112233445566778899aabbccddeeff" \
    >"$folder/old.log"
  printf 'tag,network_id\r\nVT-71,257\r\nVT-72,257\r\nVT-73,258\r\n' >"$folder/line7.csv"
  out="$(run_wine "$bin/vt_zezezo-cli.exe" records import-log 'C:\Prüfung\old.log')" ||
    fail "records import-log C:\\Prüfung\\old.log: $out"
  ok "records import-log C:\\Prüfung\\old.log: $(head -n1 <<<"$out")"
  out="$(run_wine "$bin/vt_zezezo-cli.exe" records)" || fail "records: $out"
  grep -q 0013A20041B7C9F0 <<<"$out" || fail "records does not list the row imported from C:\\Prüfung: $out"
  ok "records lists the row imported from C:\\Prüfung"
  out="$(run_wine "$bin/vt_zezezo-cli.exe" records export-ypif --mac 0013A20041B7C9F0 --dir 'C:\Prüfung\out')" ||
    fail "records export-ypif --dir C:\\Prüfung\\out: $out"
  ls "$folder/out/"*.ypif >/dev/null 2>&1 || fail "records export-ypif wrote nothing into C:\\Prüfung\\out: $out"
  ok "records export-ypif --dir C:\\Prüfung\\out wrote $(basename "$(ls "$folder/out/"*.ypif | head -n1)")"
  # COM9 has no detector (nor a port): the run must get past the list and stop at the port.
  out="$(run_wine "$bin/vt_zezezo-cli.exe" provision --port COM9 --batch 'C:\Prüfung\line7.csv')" && status=0 || status=$?
  [ "$status" -eq 1 ] || fail "provision --batch C:\\Prüfung\\line7.csv with no detector ended with $status, not 1: $out"
  if grep -qi 'can not be read\|batch list\|usage' <<<"$out"; then
    fail "provision --batch C:\\Prüfung\\line7.csv did not read its list: $out"
  fi
  grep -qi 'CommPort\|COM9' <<<"$out" || fail "provision --batch C:\\Prüfung\\line7.csv was not refused for the port: $out"
  ok "provision --batch C:\\Prüfung\\line7.csv read the list and was refused for want of a detector: $(grep -m1 -i 'CommPort\|COM9' <<<"$out")"
}

# The station opens the list in C:\Prüfung given on its command line (a list it can not read ends it with
# status 2 before any window) and keeps its folder as the folder of lists in its settings file.
check_station_unicode_list() {
  local bin="$1" settings
  settings="$(windows_home)/vt_zezezo_station.ini"
  "$WINE" "$bin/vt_zezezo-station.exe" --batch 'C:\Prüfung\line7.csv' >"$work/station-list.out" 2>&1 &
  local station=$! window
  pids+=($station)
  window="$(find_window 'VT Provisioning Station' 120)" ||
    { cat "$work/station-list.out"; fail "the station did not open C:\\Prüfung\\line7.csv"; }
  sleep 2
  mkdir -p "$ROOT/docs"
  /usr/bin/import -window "$window" +dither -colors 256 "PNG8:$work/station-list.png" &&
    mv "$work/station-list.png" "$ROOT/docs/windows-station-list.png"
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+q
  wait_for '! kill -0 "$station" 2>/dev/null' 600 || fail "the station did not end on Ctrl+Q"
  grep -q '^BatchFolder = "C:\\\\Prüfung"' "$settings" ||
    { cat "$settings"; fail "the station's settings do not keep C:\\Prüfung as the folder of lists"; }
  ok "the station opened C:\\Prüfung\\line7.csv (3 rows, docs/windows-station-list.png) and kept its folder: $(grep BatchFolder "$settings" | tr -d '\r')"
}

# The PE files themselves: the windows are GUI programs (subsystem 2), the command line a console one (3);
# every program carries an icon group (14), version information (16) and a manifest (24), the library a
# version.
check_pe_files() {
  local bin="$1" name want headers types type
  for name in vt_zezezo:2 vt_zezezo-station:2 vt_zezezo-cli:3; do
    want="${name#*:}"
    name="${name%:*}.exe"
    headers="$(x86_64-w64-mingw32-objdump -p "$bin/$name")"
    grep -Eq "^Subsystem[[:space:]]+0*$want[[:space:]]" <<<"$headers" || fail "$name is not of PE subsystem $want"
    types="$(sed -n '/The .rsrc Resource Directory/,/^$/p' <<<"$headers" |
      sed -n 's/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')"
    for type in e 10 18; do
      grep -qx "$type" <<<"$types" || fail "$name has no resource of type 0x$type (14 icon, 16 version, 24 manifest)"
    done
    ok "$name: PE subsystem $want, with an icon, version information and a manifest"
  done
  headers="$(x86_64-w64-mingw32-objdump -p "$bin/YPIFFileCreator.dll")"
  grep -Eq '^[0-9a-f]+   Entry: ID: 0x0+10,' <<<"$headers" || fail "YPIFFileCreator.dll has no version information"
  ok "YPIFFileCreator.dll: version information"
}

# The zip carries the licence texts of everything in it, the project's own and the README.md.
check_licenses_in_zip() {
  local files file
  files="$(unzip -Z1 "$1")"
  for file in licenses/vt_zezezo-LICENSE.txt licenses/README.txt licenses/Qt-LGPL-3.0.txt licenses/GPL-3.0.txt \
    licenses/GCC-runtime.txt licenses/MinGW-w64-runtime.txt licenses/SQLite.txt README.md README.txt; do
    grep -q "/$file\$" <<<"$files" || fail "the zip has no $file"
  done
  local gcc
  gcc="$(unzip -p "$1" '*/licenses/GCC-runtime.txt')"
  grep -q 'GCC RUNTIME LIBRARY EXCEPTION' <<<"$gcc" ||
    fail "the GCC runtime's licence in the zip has no Runtime Library Exception"
  ok "the zip carries the licence texts (Qt LGPL-3.0, GPL-3.0, GCC runtime with its exception, MinGW-w64, SQLite, ours) and README.md"
}

# The setup, silently into a folder of a fresh prefix: the installed command line runs, its Start-menu
# entries and Apps & features entry are there; the uninstaller removes the programs and leaves the user's
# Veltrona folder as it was.
check_setup() {
  local setup="$1" target='C:\Program Files\Veltrona\VT Provisioning Tool' installed out home
  installed="$WINEPREFIX/drive_c/Program Files/Veltrona/VT Provisioning Tool"
  "$WINE" "$setup" /S "/D=$target" >"$work/setup.out" 2>&1 || fail "the setup ended with an error: $(cat "$work/setup.out")"
  [ -f "$installed/vt_zezezo-cli.exe" ] || fail "the setup installed no vt_zezezo-cli.exe into $target"
  [ -f "$installed/licenses/Qt-LGPL-3.0.txt" ] || fail "the setup installed no licence texts"
  out="$(run_wine "$installed/vt_zezezo-cli.exe" records)" || fail "the installed vt_zezezo-cli.exe records: $out"
  home="$(windows_home)"
  [ -f "$home/vt_zezezo.db" ] || fail "the installed command line made no records database in $home"
  ok "the setup installed silently into $target; the installed vt_zezezo-cli.exe records runs"
  local menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VT Provisioning Tool"
  for out in 'VT Provisioning Tool.lnk' 'VT Provisioning Station.lnk' 'README.lnk'; do
    [ -f "$menu/$out" ] || fail "the Start menu has no $out"
  done
  "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vt_zezezo' /v UninstallString \
    >"$work/uninstall-key.out" 2>&1 || fail "no uninstaller registered in Apps & features"
  ok "Start-menu entries for the window, the station and the README, and an uninstaller in Apps & features"
  echo keep >"$home/keep.txt"
  "$WINE" "$installed/uninstall.exe" /S >"$work/uninstall.out" 2>&1 || fail "the uninstaller ended with an error"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  wait_for '[ ! -e "$installed" ]' 300 || fail "the uninstaller left $installed: $(ls -A "$installed" 2>&1)"
  [ -f "$home/vt_zezezo.db" ] && [ -f "$home/keep.txt" ] || fail "the uninstaller touched the Veltrona folder"
  ok "the uninstaller removed the programs and their folder and left the Veltrona folder alone"
}
