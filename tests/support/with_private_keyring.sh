#!/bin/sh
# Runs a command on a private D-Bus session with its own GNOME Keyring (the Secret Service),
# unlocked, in a throw-away home folder: the user's own keyring is never touched. The keyring
# daemon ends with the session bus when the command ends.
#
#   tests/support/with_private_keyring.sh build/debug/tests/keychain_tests
set -eu
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with_private_keyring: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run"
unset DBUS_SESSION_BUS_ADDRESS
# The first unlock creates the "login" keyring with this password and unlocks it, so that no
# prompt is needed.
dbus-run-session -- sh -c '
  printf "kelvara-test" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  exec "$@"' keyring "$@"
