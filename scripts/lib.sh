# Shared by the run and test commands: install what is missing (Debian 12, as root), configure, build.

set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Installs the Debian packages given that are not installed yet.
ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# GoogleTest is configured with the build, so the run command needs it too.
BUILD_PACKAGES=(cmake ninja-build ccache g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-base-dev-tools libgl-dev libgtest-dev
  libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev libcpp-httplib-dev)
TEST_PACKAGES=(xvfb xauth xdotool openbox python3 postgresql tmux chromium nodejs)
TIDY_PACKAGES=(clang-tidy)
# The Windows build (scripts/windows.sh), its runs under wine and its zip.
WINDOWS_PACKAGES=(cmake ninja-build ccache g++-mingw-w64-x86-64-posix qt6-base-dev-tools zip nsis)
WINE_PACKAGES=(wine64 fonts-wine xvfb xauth xdotool imagemagick unzip)

# npm: Debian's package, unless the installed Node.js brings its own (a nodejs built with npm conflicts with it).
ensure_npm() {
  command -v npm >/dev/null || ensure_packages npm
}

# build DIR [cmake options...]
build() {
  local dir="$1"
  shift
  # ccache keys on paths relative to the checkout, so clones and work trees on one machine share objects.
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  # Line tables are all a backtrace or a sanitizer report needs; full debug info costs a fifth of the build.
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
