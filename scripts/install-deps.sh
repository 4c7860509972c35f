#!/usr/bin/env bash
# Installs the Debian packages of the given lists (default: packages.txt,
# what building and the demo need; add packages-test.txt for the tests).
# Idempotent; run as root. Installs only: no service is started, stopped or
# reconfigured here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
  lists=(packages.txt)
fi
pkgs=()
for list in "${lists[@]}"; do
  mapfile -t -O "${#pkgs[@]}" pkgs < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/$list")
done
missing=()
for p in $(printf '%s\n' "${pkgs[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Some test peers come packaged as services (tinyproxy, nginx): Debian's
  # policy hook keeps their install from starting them; the tests start
  # their own with their own configuration. A hook already there is left
  # as it is.
  hook=/usr/sbin/policy-rc.d
  if [ ! -e "$hook" ]; then
    trap 'rm -f "$hook"' EXIT
    printf '#!/bin/sh\nexit 101\n' > "$hook"
    chmod 755 "$hook"
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
