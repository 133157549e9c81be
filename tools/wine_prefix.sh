# Sourced by the Windows steps of the tests: picks the wine program and gets
# the prefix in $WINEPREFIX ready before the first real run. A fresh prefix's
# first start now and then fails ("could not load kernel32.dll"); the prefix
# is then made again from nothing, up to three times. Any arguments run the
# first start under them (a host that draws needs its prefix made under the
# X display it will use: wine_prefix_ready xvfb-run -a).
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wine_prefix_ready() {
  local attempt
  for attempt in 1 2 3; do
    if "$@" "$wine" cmd /c exit 0 >/dev/null 2>&1; then return 0; fi
    echo "wine: the prefix $WINEPREFIX did not start (attempt $attempt); making it again" >&2
    rm -rf "$WINEPREFIX"
    sleep 2
  done
  echo "wine: the prefix $WINEPREFIX does not start" >&2
  return 1
}
