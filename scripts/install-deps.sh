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

# refuse <number> <line>: a line of deps.txt that is neither a package nor a
# package followed by "if-no-command" and a command, named; nothing is
# installed then.
refuse() {
  echo "install-deps.sh: deps.txt line $1 cannot be read: [$2]" >&2
  echo "  a line is a package, or a package followed by \"if-no-command\" and a command" >&2
  exit 1
}

missing=()
# Packages wanted only where a command is missing, checked once the others
# are in: "package command" each.
by_command=()
number=0
while IFS= read -r line || [ -n "$line" ]; do
  number=$((number + 1))
  read -r -a words <<<"${line%%#*}" || true
  [ ${#words[@]} -gt 0 ] || continue
  # Debian's package names: lower-case letters, digits and + - . only.
  [[ ${words[0]} =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || refuse "$number" "$line"
  if [ ${#words[@]} -eq 3 ] && [ "${words[1]}" == if-no-command ]; then
    by_command+=("${words[0]} ${words[2]}")
    continue
  fi
  [ ${#words[@]} -eq 1 ] || refuse "$number" "$line"
  dpkg-query -W -f='${Status}' "${words[0]}" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("${words[0]}")
done < "$here/deps.txt"
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

missing=()
for entry in ${by_command[@]+"${by_command[@]}"}; do
  read -r pkg command <<<"$entry"
  command -v "$command" >/dev/null || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
