#!/bin/sh
# Builds the Debian package from an existing build folder (default build/), checks it with
# lintian, unpacks it into a scratch root and runs what it holds from there: the programs, the
# valdane module under Debian's /usr/bin/python3, and the desktop entry.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

rm -f "$build"/valdane-cli_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  echo "check-package: cpack failed" >&2
  exit 1
fi
deb=$(ls "$build"/valdane-cli_*.deb)
echo "Package: $(basename "$deb")"
dpkg-deb -f "$deb" Version Depends

# Errors fail the check; warnings are shown.
lintian --fail-on error "$deb"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
usr="$root/usr"
fail() { echo "check-package: $*" >&2; exit 1; }

# Every program of the build is in the package with its manual page.
programs=$(cat "$build/packaging/programs.txt")
for program in $programs; do
  [ -x "$usr/bin/$program" ] || fail "$program is missing from the package"
  [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "$program has no manual page"
  PYTHONPATH="$usr/lib/python3/dist-packages" "$usr/bin/$program" --version | grep -qx "$program [0-9.]*" ||
    fail "$program --version does not say its version"
done
# The pages of the programs that run statements say what the README says of plots, monitors and sweeps.
for program in valdane-cli valdane-run; do
  for heading in PLOTS "MONITORS AND SWEEPS" "SERIAL PORTS"; do
    zcat "$usr/share/man/man1/$program.1.gz" | grep -q "^\.SH \"\?$heading" || fail "the $program manual page has no $heading"
  done
done

desktop-file-validate "$usr/share/applications/valdane-cli.desktop"
[ -f "$usr/share/icons/hicolor/48x48/apps/valdane-cli.png" ] || fail "no menu icon"
[ -f "$usr/share/valdane-cli/valdane_itla.lua" ] || fail "no dissector of recordings"

PYTHONPATH="$usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import sys, valdane
assert valdane.__file__.startswith(sys.argv[1]), valdane.__file__
print('import valdane:', valdane.Register(valdane.CHANNEL, 5))
" "$usr"

"$usr/bin/valdane-sim" --help >/dev/null

# The Tango device server's package loads from the package's files, with its device class.
if echo "$programs" | grep -qx valdane-tango; then
  dpkg-deb -f "$deb" Recommends | grep -q python3-tango || fail "the package does not recommend python3-tango"
  PYTHONPATH="$usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import sys, valdane_tango.device as d
assert d.__file__.startswith(sys.argv[1]), d.__file__
print('import valdane_tango:', d.ValdaneLaser.__name__)
" "$usr"
fi

if echo "$programs" | grep -qx valdane-run; then
  script="$root/check.py"
  # Segments run as exec('<segment>'): the script's own strings use double quotes.
  printf '%s\n' 'print("packaged run:", it.connect(1))' 'it.disconnect()' >"$script"
  out=$("$usr/bin/valdane-run" --simulate --tick 0 "$script") || fail "valdane-run failed: $out"
  echo "$out"
  echo "$out" | grep -q "packaged run: (9600, 'Connected')" || fail "valdane-run did not run the script"
fi
echo "Package check passed."
