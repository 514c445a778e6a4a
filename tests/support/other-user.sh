#!/usr/bin/env bash
# The second local user that the tests of what another user can do share:
#   other-user.sh create NAMEFILE   creates a user of a name no one else uses
#                                   and writes that name into NAMEFILE
#   other-user.sh remove NAMEFILE   removes the user NAMEFILE names
# Each such user records in its comment field the process that runs the
# tests (this script's parent: ctest, or scripts/test.sh) and when it
# started. `create` first removes the users of runs whose process is gone,
# so a killed run leaves its user behind only until the next run. Without
# root, or without useradd, `create` writes an empty NAMEFILE and the tests
# skip with the reason.
set -euo pipefail
action=${1:-}
namefile=${2:-}
[ -n "$action" ] && [ -n "$namefile" ] || { echo "usage: $0 create|remove NAMEFILE" >&2; exit 2; }
marker="corvane test user"

started() { # the start time of process $1 in clock ticks since boot, or nothing
  [ -r "/proc/$1/stat" ] && sed -E 's/^.*\) //' "/proc/$1/stat" | cut -d' ' -f20
}

remove_user() {
  userdel --force "$1" 2>/dev/null || true
  getent group "$1" >/dev/null && groupdel "$1" 2>/dev/null || true
}

remove_stale() {
  getent passwd | while IFS=: read -r name _ _ _ comment _; do
    case "$comment" in "$marker, run "*) ;; *) continue ;; esac
    read -r pid since <<<"${comment#"$marker, run "}"
    [ "$(started "$pid")" = "$since" ] || remove_user "$name"
  done
}

# Runs of other checkouts on the same machine create and remove their users
# too; one at a time, or useradd finds /etc/passwd locked and gives up.
exec 9>/tmp/corvtest-other-user.lock
flock -w 120 9

case "$action" in
create)
  : >"$namefile"
  if [ "$(id -u)" != 0 ]; then echo "not root: no second local user" >&2; exit 0; fi
  command -v useradd >/dev/null || { echo "no useradd: no second local user" >&2; exit 0; }
  remove_stale
  owner=$PPID
  name="corvt-$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')"
  useradd --system --no-create-home --shell /usr/sbin/nologin --user-group \
    --comment "$marker, run $owner $(started "$owner")" "$name"
  echo "$name" >"$namefile"
  echo "second local user: $name"
  ;;
remove)
  name=$(cat "$namefile" 2>/dev/null || true)
  [ -n "$name" ] && remove_user "$name"
  rm -f "$namefile"
  ;;
*) echo "usage: $0 create|remove NAMEFILE" >&2; exit 2 ;;
esac
