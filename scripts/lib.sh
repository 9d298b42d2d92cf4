# Shared by the entry scripts: the Debian packages the project needs and how to get them.
# shellcheck shell=bash

ZELVANA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Build and run: compiler, CMake, Ninja, Qt 6 Widgets, QCustomPlot, a font for the window,
# SQLite and libpq for the flight history, CLI11 for zelvana-cli's command line.
ZELVANA_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config nlohmann-json3-dev qt6-base-dev libqcustomplot-dev
  libqcustomplot2.1-qt6 fonts-dejavu-core libsqlite3-dev libpq-dev libssl-dev libcli11-dev)
# Tests and benchmarks on top; locales for the German locale of the generator test.
ZELVANA_TEST_PACKAGES=(libgtest-dev libbenchmark-dev locales)
# The flight history tests on PostgreSQL: the server and pg_virtualenv.
ZELVANA_HISTORY_PACKAGES=(postgresql postgresql-common)
# The Debian package and its checks: dpkg-shlibdeps, lintian, the desktop entry's and the
# AppStream metadata's validators, and debootstrap for the install test on a fresh Debian 12.
ZELVANA_PACKAGE_PACKAGES=(dpkg-dev lintian desktop-file-utils appstream debootstrap)
# The desktop test: the mime database, gio (what file managers open files with), an X server
# and a tool that finds windows by their title.
ZELVANA_DESKTOP_TEST_PACKAGES=(shared-mime-info libglib2.0-bin xvfb xdotool)
# The fuzz targets: clang with libFuzzer and the sanitizers' run-time.
ZELVANA_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Installs the packages that are missing (with sudo when not root).
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

build_jobs() { echo "${ZELVANA_JOBS:-2}"; }
