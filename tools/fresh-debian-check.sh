#!/usr/bin/env bash
# Runs `./dev test` as a newcomer would: in a fresh Debian 12 root (debootstrap minbase with git
# and ca-certificates only), on two cores, from a clone of the committed HEAD. Run it as root
# whenever ./dev, the build or a dependency changes. Uncommitted changes are not in the clone.
#
#   tools/fresh-debian-check.sh [command run in the clone, default: ./dev test]
#
# The root is made under ${ZK_FRESH_ROOT_BASE:-/var/tmp} and removed after a passing run; a
# failing run keeps it (unmounted) for a look. Only the machine's own settings reach it: its
# Debian mirror, its apt and environment proxies and the certificate authorities it trusts.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
COMMAND=${1:-./dev test}
SUITE=bookworm

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=NODE_EXTRA_CA_CERTS,http_proxy,https_proxy,no_proxy,HTTP_PROXY,HTTPS_PROXY,NO_PROXY,ZK_FRESH_ROOT_BASE \
    "$0" "$@"
fi
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

commit=$(git -C "$REPO" rev-parse HEAD)
if [ -n "$(git -C "$REPO" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes in $REPO are not part of the check" >&2
fi

# The machine's Debian mirror, as its apt sources name it.
mirror=$(grep -hs -E '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list \
  /etc/apt/sources.list | grep -oE 'https?://[^ ]*/debian/?( |$)' | head -n1 | tr -d ' ') || true
mirror=${mirror:-http://deb.debian.org/debian}
# apt's own proxy setting, if any; the environment's proxies are passed on as they are.
apt_proxy=
eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
if [ -n "$apt_proxy" ]; then export http_proxy=${http_proxy:-$apt_proxy}; fi
# The certificate authorities the machine trusts, which include a proxy's where it has one.
ca_bundle=${NODE_EXTRA_CA_CERTS:-}
[ -f "$ca_bundle" ] || ca_bundle=/etc/ssl/certs/ca-certificates.crt

base=${ZK_FRESH_ROOT_BASE:-/var/tmp}
target=$(mktemp -d "$base/zk-fresh-debian-XXXXXX")
# Open to all, as / is: apt's downloads and man-db run as users of their own.
chmod 755 "$target"
log=$target.log
mounted=()
keep=1

mounts_under_target() { awk -v t="$target" '$2 == t || index($2, t "/") == 1 { print $2 }' /proc/mounts; }

cleanup() {
  local status=$?
  # Processes still running inside the root (a server a failed test left) hold its mounts.
  local link pid
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$target" ] || continue
    pid=${link#/proc/}
    pid=${pid%/root}
    kill -KILL "$pid" 2>/dev/null || true
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" || true
  done
  if [ -n "$(mounts_under_target)" ]; then
    echo "still mounted under $target, left in place:" >&2
    mounts_under_target >&2
  elif [ "$keep" -eq 0 ]; then
    rm -rf --one-file-system "$target"
  else
    echo "the root is kept in $target" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in_root() { # type source folder [options]
  mkdir -p "$target/$3"
  if [ "$1" = bind ]; then mount --bind "$2" "$target/$3"; else mount -t "$1" ${4:+-o "$4"} "$2" "$target/$3"; fi
  mounted+=("$target/$3")
}

started=$SECONDS
echo "==> debootstrap $SUITE (minbase, git, ca-certificates) from $mirror into $target"
debootstrap --variant=minbase --include=git,ca-certificates "$SUITE" "$target" "$mirror" \
  >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
# Updates and security updates too, as an installed Debian has them.
cat >"$target/etc/apt/sources.list" <<EOF
deb $mirror $SUITE main
deb $mirror $SUITE-updates main
deb ${mirror%/debian*}/debian-security $SUITE-security main
EOF
if [ -n "$apt_proxy" ]; then
  printf 'Acquire::http::Proxy "%s";\n' "$apt_proxy" >"$target/etc/apt/apt.conf.d/90proxy"
fi
cp "$ca_bundle" "$target/usr/local/share/ca-certificates/machine-trusted.crt"
chroot "$target" update-ca-certificates >>"$log" 2>&1
cp /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
echo "    ready after $((SECONDS - started)) s"

mount_in_root proc proc proc
mount_in_root sysfs sysfs sys
mount_in_root bind /dev dev
mount_in_root bind /dev/pts dev/pts
mount_in_root tmpfs tmpfs dev/shm mode=1777
# X servers reach their clients through abstract sockets too, which the root shares with the
# machine: with the machine's socket folder in view, the tests pick display numbers not in use.
if [ -d /tmp/.X11-unix ]; then mount_in_root bind /tmp/.X11-unix tmp/.X11-unix; fi

clone=/root/kestrova-zandell
git clone --quiet --no-local --no-checkout "$REPO" "$target$clone"
git -C "$target$clone" checkout --quiet --detach "$commit"
echo "==> $COMMAND in $clone at $(git -C "$REPO" log -1 --format='%h %s' "$commit")"

env_vars=(HOME=/root USER=root LOGNAME=root TERM="${TERM:-dumb}"
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  if [ -n "${!v:-}" ]; then env_vars+=("$v=${!v}"); fi
done
run_started=$SECONDS
set +e
taskset -c 0,1 chroot "$target" /usr/bin/env -i "${env_vars[@]}" \
  /bin/bash -c "cd $clone && $COMMAND" 2>&1 | tee -a "$log"
status=${PIPESTATUS[0]}
set -e
elapsed=$((SECONDS - run_started))
echo "==> $COMMAND exited $status after $((elapsed / 60)) min $((elapsed % 60)) s on two cores"

# What the run left in the temporary folder: X's own socket folders are the system's.
left=$(find "$target/tmp" -mindepth 1 -maxdepth 1 ! -name '.X11-unix' ! -name '.ICE-unix' \
  ! -name '.XIM-unix' ! -name '.font-unix' ! -name '.X*-lock' -printf '%f\n')
if [ -n "$left" ]; then
  echo "==> left in /tmp:" $left
  [ "$status" -eq 0 ] && status=1
fi

echo "==> log: $log"
if [ "$status" -eq 0 ]; then keep=0; fi
exit "$status"
