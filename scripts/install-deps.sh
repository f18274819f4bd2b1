#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Valdane CLI needs.
# Safe to run again: apt-get skips what is already installed. Works as root or through sudo.
set -eu

PACKAGES="build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev valgrind
  libwxgtk3.2-dev python3-dev pybind11-dev python3-pytest python3-matplotlib python3-pandas
  libcurl4-openssl-dev ca-certificates openssl
  xvfb xauth xdotool x11-utils fonts-dejavu-core openbox
  clang libclang-rt-14-dev
  python3-ipykernel python3-jupyter-client
  ser2net tshark
  python3-tango tango-db tango-accesscontrol mariadb-server dbconfig-no-thanks
  dpkg-dev lintian desktop-file-utils help2man ccache"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  echo "All build and test packages are installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Installing packages needs root: run this script as root or install sudo." >&2
  exit 1
fi

echo "Installing:$missing"
# tshark's package asks whether users other than root may capture; the answer is no, given here
# so that the install asks nothing.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
# dbconfig-no-thanks first, on its own, so that tango-db's configuration finds it and leaves the
# database to the tests (they run their own MariaDB) whatever order apt configures packages in.
case " $missing " in
  *" dbconfig-no-thanks "*)
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dbconfig-no-thanks ;;
esac
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
