# The package installation of make (scripts/install-deps.sh) reading its
# list, deps.txt: packages missing are installed, those whose condition
# command is there are not; a line it cannot read (a misspelt condition, a
# condition without its command, two packages on a line) is refused, named,
# before anything is installed. The script runs from a copy beside a list of
# the test's own, with apt-get and dpkg-query replaced by programs that note
# what they are asked.
here=$(dirname "$E2E_LIB")
mkdir -p "$W/deps" "$W/bin"
cp "$here/../../scripts/install-deps.sh" "$W/deps/"
# Installed: pkg-b only.
cat >"$W/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = pkg-b ] && printf 'install ok installed'
exit 0
EOF
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$W/apt.log" >"$W/bin/apt-get"
printf '#!/bin/sh\n' >"$W/bin/command-there"
chmod +x "$W/bin/"*
# deps <list>: the script run on the list given (with printf's \n); its
# output in $W/deps.out, what apt-get was asked in $W/apt.log.
deps() {
    printf '%b' "$1" >"$W/deps/deps.txt"
    : >"$W/apt.log"
    PATH="$W/bin:$PATH" bash "$W/deps/install-deps.sh" >"$W/deps.out" 2>&1
}

# A list it reads: comments, blank lines, a comment after a package, and a
# last line without its line end.
check "a list it reads" deps "# packages
pkg-a

pkg-b   # installed already
pkg-c if-no-command command-there
pkg-d if-no-command no-such-command-of-pyv2
pkg-e"
expect_eq "what was installed" "update -qq|install -y -qq pkg-a pkg-e|install -y -qq pkg-d" \
    "$(paste -sd'|' "$W/apt.log")"

# line | what the list holds before it
while IFS='|' read -r line before; do
    check_not "refused: [$line]" deps "$before$line\npkg-a\n"
    expect_in "[$line] named" "deps.txt line $(($(printf '%b' "$before" | wc -l) + 1)) cannot be read: [$line]" \
        "$W/deps.out"
    expect_eq "[$line]: nothing installed" "" "$(cat "$W/apt.log")"
done <<'TABLE'
npm if-no-comand npm|pkg-a\n# a comment\n
npm if-no-command|
cmake ninja-build|pkg-a\n
npm if-no-command npm more|
CMake|
TABLE
