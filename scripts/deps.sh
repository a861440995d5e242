#!/usr/bin/env bash
# Installs the Debian packages named as arguments when any is missing: as
# root with apt-get, otherwise it prints the apt-get line and fails. A name
# with an architecture (wine32:i386) enables that architecture first.
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (wine32:i386) need it enabled first.
for p in "${missing[@]}"; do
  case $p in
    *:*)
      arch=${p#*:}
      dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
      ;;
  esac
done
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
