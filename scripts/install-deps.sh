#!/usr/bin/env bash
# Installs the Debian packages of scripts/deps.txt that are missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
updated=0

# install <package>...: installs them, reading the package lists first, once
# (a fresh machine has none).
install() {
  echo "installing: $*"
  if [ "$updated" -eq 0 ]; then
    $sudo_cmd apt-get update -qq
    updated=1
  fi
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@"
}

missing=()
# Packages wanted only where a command is missing, checked once the others
# are in: "package command" each.
by_command=()
while read -r line; do
  line=${line%%#*}
  read -r pkg condition command _ <<<"$line" || true
  [ -n "${pkg:-}" ] || continue
  if [ "${condition:-}" == if-no-command ]; then
    by_command+=("$pkg ${command:?deps.txt: if-no-command without a command}")
    continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/deps.txt"
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

missing=()
for entry in ${by_command[@]+"${by_command[@]}"}; do
  read -r pkg command <<<"$entry"
  command -v "$command" >/dev/null || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
