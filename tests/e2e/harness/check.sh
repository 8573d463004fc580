#!/usr/bin/env bash
# The end-to-end harness itself: a test passes only when it ran to its end,
# ran no unknown command and made checks of which none failed; without root
# the tests fail unless PYV2_SKIP_E2E=1 skips them.
#
#   check.sh <daemon-program> <reaper-program>
set -uo pipefail
daemon=$1
reaper=$2
sandbox="$(cd "$(dirname "$0")/.." && pwd)/sandbox.sh"
cases=$(mktemp -d /tmp/pyv2-harness.XXXXXX)
trap 'rm -rf "$cases"' EXIT
chmod a+rx "$cases"
passed=0 failed=0

# expect <case> <pass|fail> <test text> [env...]: runs the text as a test.
expect() {
    local name=$1 want=$2 text=$3
    shift 3
    printf '%s\n' "$text" >"$cases/$name.sh"
    chmod a+r "$cases/$name.sh"
    env "$@" bash "$sandbox" "$daemon" "$reaper" "$cases/$name.sh" >"$cases/$name.out" 2>&1
    local status=$?
    local got=fail
    [ "$status" -eq 0 ] && got=pass
    [ "$status" -eq 77 ] && got=skip
    if [ "$got" == "$want" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name: expected $want, got $got (status $status)"
        sed 's/^/    /' "$cases/$name.out"
    fi
}

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the harness checks need root"
    exit 77
fi

expect passes pass 'check "true holds" true'
expect no_check fail ':'
expect failed_check fail 'check "true holds" true
check "false holds" false'
expect exits_early fail 'check "true holds" true
exit 0
check "false holds" false'
expect returns_early fail 'check "true holds" true
return
check "false holds" false'
expect misspelt_helper fail 'check "true holds" true
chekc "a typo" true'
expect unknown_program_in_a_check fail 'check_not "a program that is not there fails" no_such_program_of_pyv2'
expect unknown_program_in_a_substitution fail 'expect_eq "empty" "" "$(no_such_program_of_pyv2 2>/dev/null)"'
expect syntax_error_further_down fail 'check "true holds" true
if then
check "false holds" false'
expect exec_early fail 'check "true holds" true
exec true
check "false holds" false'
expect exit_under_its_own_trap fail 'check "true holds" true
trap ":" EXIT
exit 0
check "false holds" false'
expect failed_check_in_a_subshell fail 'check "true holds" true
( check "false holds" false )'
expect failed_check_in_a_pipe fail 'check "true holds" true
printf "a\n" | while read -r line; do expect_eq "a line" b "$line"; done'
expect checks_in_a_subshell pass '( check "true holds" true )'
expect check_not_of_a_program_not_run fail 'check "true holds" true
check_not "a wrapped program that is not there fails" timeout 5 no_such_program_of_pyv2'
expect unknown_case_of_a_client_script fail 'check "a case" /usr/bin/python3 "$(dirname "$E2E_LIB")/slow_clients.py" no_such_case'
expect unknown_case_of_the_waiting_room fail 'check "a case" /usr/bin/python3 "$(dirname "$E2E_LIB")/waiting_room.py" 888 no_such_case'

# The helpers that read the binary event files, on a file of known records:
# a time past 32 bits, a code of four bytes, texts with a backslash, a tab,
# a byte outside UTF-8, a NUL inside the message, a parameter filling the
# whole text area; a part of a record at the end is left out.
read -r -d '' event_records_case <<'CASE'
/usr/bin/python3 - "$W/events.bin" <<'PY'
import struct, sys
def record(index, when, severity, category, code, area):
    return struct.pack("<IQBII", index, when, severity, category, code) + area.ljust(128, b"\0")
with open(sys.argv[1], "wb") as out:
    out.write(record(2, 1700000000, 1, 4, 0x19, b"port=5\0(0x04:0x0019): Drive removed: port=5"))
    out.write(record(1, 2**32 + 5, 3, 15, 0x1234ABCD, "a\\b\tc é".encode() + b"\xff\0x\0y"))
    out.write(record(3, 0, 4, 4, 0x55, b"p" * 128))
    out.write(b"\1" * 20)
PY
expect_eq "the records" "$(printf '%s\n' \
    $'2\t1700000000\t1\t4\t0x0019\tport=5\t(0x04:0x0019): Drive removed: port=5' \
    $'1\t4294967301\t3\t15\t0x1234ABCD\ta\\\\b\\x09c é\\xff\tx\\x00y' \
    "$(printf '3\t0\t4\t4\t0x0055\t%s\t' "$(printf 'p%.0s' $(seq 128))")")" "$(aen_records "$W/events.bin")"
expect_eq "whole records counted" 3 "$(aen_count "$W/events.bin")"
check_not "a part of a record at the end" aen_whole "$W/events.bin"
head -c $((3 * AEN_RECORD_SIZE)) "$W/events.bin" >"$W/whole.bin"
check "whole records only" aen_whole "$W/whole.bin"
check_not "no file" aen_whole "$W/none.bin"
expect_eq "no file: no records" 0 "$(aen_count "$W/none.bin")"
check_not "no file: aen_records fails" aen_records "$W/none.bin" 2>/dev/null
check "a record's message found" wait_record "$W/events.bin" "Drive removed: port=5" 1
check "a record's parameter found" wait_record "$W/events.bin" 'c é\xff' 1
check_not "a text of no record" wait_record "$W/events.bin" "port=6" 1
CASE
expect event_records pass "$event_records_case"

# Without root the tests fail, unless skipped on purpose. The user who runs
# them here may not reach the checkout (a home folder of mode 0700): the
# sandbox script and the cases are run as copies in the cases' folder, which
# anyone can read, and from that folder.
if command -v setpriv >/dev/null; then
    cp "$sandbox" "$cases/sandbox.sh"
    chmod a+r "$cases/sandbox.sh"
    sandbox=$cases/sandbox.sh
    cd "$cases" || exit 1
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    expect without_root fail 'check "true holds" true' "${as_nobody[@]}"
    grep -q "need root" "$cases/without_root.out" || { failed=$((failed + 1)); echo "FAILED: without root: $(cat "$cases/without_root.out")"; }
    expect without_root_skipped skip 'check "true holds" true' PYV2_SKIP_E2E=1 "${as_nobody[@]}"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
