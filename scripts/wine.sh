# shellcheck shell=bash
# The checkout's own Wine prefix and X server. Sourced by ./dev.
#
# Commands that run at the same time in one checkout share them: the first in starts them, the last
# out stops them.

SESSION=$ROOT/build/wine

export WINEPREFIX=$SESSION/prefix
export WINEARCH=win64
export WINEDEBUG=-all
# Without its debugger Wine lets a crash fail instead of hang. A test may bring its own wtsapi32.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d;wtsapi32=n,b"
# Wine takes the encoding of file names and arguments from the locale.
export LC_ALL=C.UTF-8

# Starts a process that outlives this command, without our locks and streams.
detach() {
  setsid "$@" </dev/null 7>&- 8>&- &
}

# wait_for_line FILE WHAT: waits until a starting process has written a line to the file.
wait_for_line() {
  local deadline=$((SECONDS + 120))
  until [[ -s $1 ]]; do
    ((SECONDS < deadline)) || die "$2 did not start; see $SESSION/log"
    sleep 0.05
  done
}

create_prefix() {
  say "creating the Wine prefix (once, about 15 seconds)"
  wine wineboot --init </dev/null >>"$SESSION/log" 2>&1 7>&- 8>&-
  # Without these files GDI+ finds no font at all.
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts"
  wineserver --wait
  touch "$WINEPREFIX/complete"
}

start_session() {
  stop_session
  detach Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$SESSION/display" >"$SESSION/log" 2>&1
  echo $! >"$SESSION/xvfb.pid"
  wait_for_line "$SESSION/display" Xvfb
  DISPLAY=:$(<"$SESSION/display")
  export DISPLAY
  [[ -e $WINEPREFIX/complete ]] || create_prefix
  detach wine "$BUILD/bin/hold_desktop.exe" >"$SESSION/desktop" 2>>"$SESSION/log"
  wait_for_line "$SESSION/desktop" Wine
}

stop_session() {
  if [[ -d $WINEPREFIX ]] && wineserver --kill 2>/dev/null; then wineserver --wait; fi
  local xvfb
  xvfb=$(cat "$SESSION/xvfb.pid" 2>/dev/null) || true
  # After a hard stop the number may have gone to another process.
  if [[ $(readlink "/proc/$xvfb/fd/1") == "$SESSION/log" ]]; then kill "$xvfb"; fi
  rm -f "$SESSION"/{xvfb.pid,display,desktop}
}

leave_wine() {
  flock 7
  flock -u 8
  if flock -n 8; then stop_session; fi
}

# Descriptor 7 serialises coming and going; 8 is shared by everybody who is in.
enter_wine() {
  mkdir -p "$SESSION"
  exec 7>"$SESSION/door.lock" 8>"$SESSION/users.lock"
  trap leave_wine EXIT
  flock 7
  if flock -n 8; then start_session; fi
  flock -s 8
  flock -u 7
  DISPLAY=:$(<"$SESSION/display")
  export DISPLAY
}

# Runs a command inside the session, with our streams, so that a signal to us ends both.
in_wine() {
  "$@" <&0 7>&- 8>&- &
  wait $!
}
