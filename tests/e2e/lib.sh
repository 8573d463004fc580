# Helpers of the end-to-end tests, sourced inside the sandbox (sandbox.sh):
# starting and stopping the daemon, HTTPS requests with curl and openssl
# s_client, and checks that count passes and failures.

W="$E2E_WORK/scratch"
BASE="https://127.0.0.1:888"
DAEMON_PID=""

# Password hashes (crypt with the login salt) and the cookies they give.
HASH_PYV2="gZvut5gu9qKCM"      # "pyv2", the default of both levels
HASH_USERPW="gZXnTEG76PKSE"    # "userpw"
ADMIN_COOKIE_PYV2="mJmyR92BjuCos"
USER_COOKIE_PYV2="jUH8V5yT/afEs"
USER_COOKIE_USERPW="jUd0cQMQXd7yk"

# The checks are counted in files, a byte each, so that a check made in a
# subshell (a pipe into `while`, a `( ... )`, a `$( ... )`) counts too.
pass() { printf x >>"$E2E_WORK/passes"; }
fail() {
    printf x >>"$E2E_WORK/failures"
    echo "FAILED: $*"
}
# counted <passes|failures>: how many so far.
counted() { if [ -e "$E2E_WORK/$1" ]; then stat -c %s "$E2E_WORK/$1"; else echo 0; fi; }

# timing <what> <ms>: a time a limit of the test checks, in the test's
# output, so that its margin can be read from a run that passed.
timing() { echo "timing: $1: $2 ms"; }
# waited <start> <limit in s> <what>: notes how long a wait for a sign took;
# the test's end shows the one nearest its limit.
waited() { echo "$(since_ms "$1") $2 $3" >>"$E2E_WORK/waits"; }

# check <what> <command...>: passes when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}

# check_not <what> <command...>: passes when the command fails; a command
# that could not be run at all (status 126 or 127: not found, not
# executable, also behind a wrapper such as timeout) proves nothing.
check_not() {
    local what=$1 status
    shift
    "$@"
    status=$?
    if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
        fail "$what: the command could not be run (status $status)"
    elif [ "$status" -eq 0 ]; then
        fail "$what"
    else
        pass
    fi
}

# expect_eq <what> <expected> <actual>
expect_eq() {
    if [ "$2" == "$3" ]; then pass; else fail "$1: expected [$2], got [$3]"; fi
}

# expect_in <what> <text> <file>: the file holds the text.
expect_in() {
    if grep -qF -- "$2" "$3"; then pass; else fail "$1: [$2] not in $3"; fi
}

# expect_not_in <what> <text> <file>
expect_not_in() {
    if grep -qF -- "$2" "$3"; then fail "$1: [$2] found in $3"; else pass; fi
}

# The configuration file, from standard input.
write_config() {
    cat >/etc/pyv2/pyv2.conf
}

# launch_daemon [command...]: starts the daemon program (run by the
# command given, such as strace with its options); its output goes to
# $W/daemon.out and $W/daemon.err, its pid to $W/pid and, when it ends, how
# it ended to $W/status. Sets DAEMON_PID once the pid is known.
launch_daemon() {
    sanitizer_check
    rm -f "$W/pid" "$W/status"
    DAEMON_PID=""
    "$@" "$E2E_REAPER" "$W/pid" "$W/status" "$E2E_DAEMON" >"$W/daemon.out" 2>"$W/daemon.err" &
    for _ in $(seq 300); do
        [ -s "$W/pid" ] && DAEMON_PID=$(cat "$W/pid") && return 0
        [ -s "$W/status" ] && return 0
        sleep 0.1
    done
}

# start_daemon [port [command...]]: starts the daemon program (run by the
# command given, as launch_daemon does) and waits until it answers (a
# minute at most: a sanitizer build's first start, which makes the
# certificate, took 13 s on a loaded machine).
start_daemon() {
    local port=${1:-888}
    shift $(($# > 0))
    launch_daemon "$@"
    for _ in $(seq 600); do
        if [ -n "$DAEMON_PID" ] && curl -sk --max-time 2 -o /dev/null "https://127.0.0.1:$port/blank.html"; then
            return 0
        fi
        [ -s "$W/status" ] && break
        sleep 0.1
    done
    fail "the daemon did not start: $(cat "$W/status" 2>/dev/null) $(cat "$W/daemon.out")"
    return 1
}

# daemon_status: how the daemon ended ("exit N" or "signal N"), waiting up
# to a minute for it (a sanitizer build's exit, with its leak check, took
# 15 s after a test of many connections on a loaded machine).
daemon_status() {
    for _ in $(seq 600); do
        [ -s "$W/status" ] && break
        sleep 0.1
    done
    cat "$W/status" 2>/dev/null
}

# stop_daemon <signal>: sends the signal and prints how the daemon ended.
stop_daemon() {
    kill -"$1" "$DAEMON_PID"
    daemon_status
    DAEMON_PID=""
}

# stop_daemon_timed <signal>: as stop_daemon, and the milliseconds from the
# signal until the daemon's threads had ended (its monitor's and mailer's,
# which its shutdown stops before it exits) in $W/stopped_ms, the moment
# they had (as now_ms gives it) in $W/stopped_at; 30 s at most. What the
# exit takes after that (a sanitizer build's leak check, seconds on a
# loaded machine) does not count.
stop_daemon_timed() {
    local start tasks
    start=$(now_ms)
    kill -"$1" "$DAEMON_PID"
    for _ in $(seq 1500); do
        tasks=(/proc/"$DAEMON_PID"/task/*)
        [ "${#tasks[@]}" -le 1 ] && break
        sleep 0.02
    done
    now_ms >"$W/stopped_at"
    echo $(($(cat "$W/stopped_at") - start)) >"$W/stopped_ms"
    daemon_status
    DAEMON_PID=""
}

# sim <line>: applied to the running simulated machine through its control
# file ($PYV2_SIM_CONTROL).
sim() { printf '%s\n' "$*" >>"$PYV2_SIM_CONTROL"; }

# long_pause <text>: the monitor's next pause is its real one of 15 s: with
# the simulator's pause limit lifted, an event of that text is posted to
# the default machine's third controller, which a pass reads last, and the
# pass that stores it pauses 15 s. (A lift that the monitor takes after
# that controller's read, or as a pause begins, makes the event wait out
# one such pause first: 40 s at most in all.) When the store was seen, as
# now_ms gives it, in $LONG_PAUSE_SEEN.
long_pause() {
    sim "clock pause-limit-ms=-1"
    sim "event index=3 code=0x000B severity=3 text=\"$1\""
    check "stored before the long pause: $1" wait_for /var/log/wox_aen_S3C0000003.txt "$1" 40
    LONG_PAUSE_SEEN=$(now_ms)
}

# stopped_in_long_pause <what>: the last stop_daemon_timed, after a
# long_pause, ended the daemon's threads before that pause would have
# ended by itself. The pause began after the store, so it lasts until 15 s
# after the store at least, and the store was seen less than 3 s after it
# was made (looked for every 0.1 s): threads that ended within 12 s of its
# sight ended in the pause, however long the signal took to end them.
stopped_in_long_pause() {
    local after=$(($(cat "$W/stopped_at") - LONG_PAUSE_SEEN))
    timing "$1: the threads ended after the long pause's store was seen" "$after"
    check "$1: the threads ended in the long pause, $after ms after its store was seen" test "$after" -lt 12000
}

# start_peer <name> [options]: a real SMTP server (aiosmtpd) writing what
# it receives to $W/<name>/; its port in PEER_PORT, its pid in PEER_PID.
# When it did not start, a failure with its error output, PEER_PORT empty
# and status 1.
start_peer() {
    local name=$1
    shift
    mkdir -p "$W/$name"
    /usr/bin/python3 "$(dirname "$E2E_LIB")/../daemon/data/smtp_peer.py" --out "$W/$name" "$@" \
        >"$W/$name.port" 2>"$W/$name.err" &
    PEER_PID=$!
    for _ in $(seq 300); do [ -s "$W/$name.port" ] && break; sleep 0.1; done
    PEER_PORT=$(head -1 "$W/$name.port")
    if [ -z "$PEER_PORT" ]; then
        fail "the SMTP server did not start: $(cat "$W/$name.err")"
        return 1
    fi
}

# mail_config [severity]: the configuration that mails every event of the
# severity or graver (3, warnings, when not given) to the peer started last
# (start_peer).
mail_config() {
    write_config <<EOF
EmailEnable 1
EmailSender ops@example.org
EmailServer 127.0.0.1
EmailRecipient admin@example.org
EmailServerNoSSLPort $PEER_PORT
EmailSeverity ${1:-3}
EOF
}

# The mails a peer received that hold a text.
mails_with() { grep -lF -- "$2" "$W/$1"/mail-*.eml 2>/dev/null | wc -l; }

# mailed <peer> <tag>: the numbers of the events "<tag>=<n>" the peer's
# mails hold, in the order received (one mailed twice shows twice): the
# peer numbers its mails mail-1, mail-2, ... and writes a mail's envelope
# file once the mail is whole.
mailed() {
    local n=1
    while [ -e "$W/$1/mail-$n.env" ]; do
        grep -o -- "$2=[0-9]*" "$W/$1/mail-$n.eml" | cut -d= -f2
        n=$((n + 1))
    done | xargs
}

# numbered <file> <tag>: the numbers of the events "<tag>=<n>" an event
# file holds, oldest first (the files are newest first).
numbered() {
    case "$1" in
    *.bin) aen_records "$1" | cut -f7 | grep -o -- "$2=[0-9]*\$" | cut -d= -f2 | tac | xargs ;;
    *) grep -o -- "$2=[0-9]*\$" "$1" | cut -d= -f2 | tac | xargs ;;
    esac
}

# wait_mail <peer> <text> [seconds]: until a mail holding the text arrived.
wait_mail() { wait_until "${3:-10}" "mail $2" mailed_with "$1" "$2"; }
# mailed_with <peer> <text>: a mail holding the text arrived.
mailed_with() { [ "$(mails_with "$1" "$2")" -gt 0 ]; }

# passes: the monitor's passes so far, by its reads of the first-series
# controller's queue in the simulator's journal (the test sets
# PYV2_SIM_JOURNAL="$W/journal"): a pass reads the queue until it is empty,
# a run of reads one after the other.
passes() {
    if [ ! -e "$W/journal" ]; then echo 0; return; fi
    awk '/^ioctl index=1 request=0x1C /{ if (!run) n++; run = 1; next } { run = 0 } END { print n + 0 }' "$W/journal"
}
# wait_passes <n> [seconds]: until n more passes began; 2 take in one whole
# pass (30 s at most by default).
wait_passes() {
    wait_until "${2:-30}" "$1 passes" passes_reach $(($(passes) + $1))
}
# passes_reach <n>: the passes so far are n or more.
passes_reach() { [ "$(passes)" -ge "$1" ]; }

# capture_syslog <file> [<text> <command>]: the daemon's syslog lines, one a
# line, to the file, through a /dev/log of this test's own (/dev seen
# through an overlay in the test's mount namespace, so the machine's /dev
# is untouched). With a text and a command: as a line that holds the text
# arrives, before it is written, the command runs (bash -c) and its output
# is noted in <file>.probe, as "<output> <line>": a sign of what the daemon
# had done before it logged the line (a connection it had closed, a thread
# it had ended) while it is still running.
capture_syslog() {
    mkdir -p "$W/dev-upper" "$W/dev-work"
    mount -t overlay overlay -o "lowerdir=/dev,upperdir=$W/dev-upper,workdir=$W/dev-work" /dev
    rm -f /dev/log "$1.ready" "$1.probe"
    /usr/bin/python3 -c '
import socket, subprocess, sys
path, text, command = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
print("ready", flush=True)
with open(path, "ab", buffering=0) as out:
    while True:
        line = s.recv(4096).replace(b"\n", b" ").rstrip() + b"\n"
        if command and text in line:
            seen = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE).stdout
            with open(path + ".probe", "ab", buffering=0) as probe:
                probe.write(b" ".join(seen.split()) + b" " + line)
        out.write(line)
' "$1" "${2:-}" "${3:-}" >"$1.ready" &
    for _ in $(seq 300); do [ -s "$1.ready" ] && break; sleep 0.1; done
}

# wait_until <seconds> <what> <command...>: until the command succeeds,
# tried every 0.1 s, the seconds at most; the wait is noted as <what>.
wait_until() {
    local seconds=$1 what=$2 start
    shift 2
    start=$(now_ms)
    for _ in $(seq $((seconds * 10))); do
        "$@" && waited "$start" "$seconds" "$what" && return 0
        sleep 0.1
    done
    return 1
}

# wait_for <file> <text> [seconds]: until the file holds the text (20 s at
# most by default).
wait_for() { wait_until "${3:-20}" "$2 in ${1##*/}" holds_text "$1" "$2"; }
# holds_text <file> <text>: the file holds the text.
holds_text() { grep -qF -- "$2" "$1" 2>/dev/null; }

# The binary event files (/var/log/wox_aen_<serial>.bin) hold records of
# AEN_RECORD_SIZE bytes, newest first: integers little-endian, no padding,
# the controller index (4 bytes), the event time (8, seconds since 1970),
# the severity (1), the message catalogue's category (4), the event code
# (4), then a text area of 128 bytes: the parameter text, a NUL, the
# message text, zeros.
AEN_RECORD_SIZE=149

# aen_records <file.bin>: one line a whole record, in the file's order (a
# part of a record at the end is left out), its fields separated by tabs:
# index, time, severity, category, code (as 0x0019), the parameter text
# and the message text (all of the area after the parameter's NUL up to
# its trailing zeros). A backslash shows as \\; a byte that is no part of
# UTF-8 text, a control character (a tab, a line break, a NUL inside the
# message) as \xNN. Fails when the file cannot be read.
aen_records() {
    /usr/bin/python3 - "$1" "$AEN_RECORD_SIZE" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
try:
    data = open(path, "rb").read()
except OSError as error:
    sys.exit("aen_records: %s" % error)
def shown(raw):
    out = []
    for ch in raw.decode("utf-8", "surrogateescape"):
        point = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif 0xDC80 <= point <= 0xDCFF:
            out.append("\\x%02x" % (point - 0xDC00))
        elif point < 0x20 or point == 0x7F:
            out.append("\\x%02x" % point)
        else:
            out.append(ch)
    return "".join(out)
for at in range(0, len(data) - len(data) % size, size):
    index, when, severity, category, code = struct.unpack_from("<IQBII", data, at)
    area = data[at + 21:at + size]
    parameter, _, message = area.partition(b"\0")
    fields = [str(index), str(when), str(severity), str(category), "0x%04X" % code,
              shown(parameter), shown(message.rstrip(b"\0"))]
    sys.stdout.buffer.write(("\t".join(fields) + "\n").encode("utf-8"))
PY
}

# aen_count <file.bin>: how many whole records the file holds (0 when there
# is no file).
aen_count() {
    local size
    size=$(stat -c %s "$1" 2>/dev/null) || size=0
    echo $((size / AEN_RECORD_SIZE))
}

# aen_whole <file.bin>: the file exists and holds whole records only.
aen_whole() {
    local size
    size=$(stat -c %s "$1" 2>/dev/null) && [ $((size % AEN_RECORD_SIZE)) -eq 0 ]
}

# wait_record <file.bin> <text> [seconds]: until a record of the binary
# event file holds the text in its parameter or message text (as
# aen_records shows them); 20 s at most by default.
wait_record() { wait_until "${3:-20}" "record $2 in ${1##*/}" holds_record "$1" "$2"; }
# holds_record <file.bin> <text>: a record of the file holds the text.
holds_record() { aen_records "$1" 2>/dev/null | cut -f6- | grep -qF -- "$2"; }

# fetch <name> <path> [curl options...]: the answer's head in $W/<name>.h
# and its body in $W/<name>.b.
fetch() {
    local name=$1 path=$2
    shift 2
    curl -sk --max-time 30 -D "$W/$name.h" -o "$W/$name.b" "$@" "$BASE$path"
}

# The status line, a header's value (empty when absent), the body length.
status_of() { head -1 "$W/$1.h" | tr -d '\r'; }
header_of() { grep -i "^$2:" "$W/$1.h" | head -1 | cut -d' ' -f2- | tr -d '\r'; }
body_size() { stat -c %s "$W/$1.b"; }

# raw <name> [seconds]: sends standard input as it is over TLS and keeps
# what comes back in $W/<name>.raw.
raw() {
    timeout "${2:-30}" openssl s_client -quiet -connect 127.0.0.1:888 -ign_eof >"$W/$1.raw" 2>/dev/null
}

# Milliseconds of a monotonic enough clock, and since a start.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
since_ms() { echo $(($(now_ms) - $1)); }

# A sanitizer build of the daemon reports memory faults, undefined behaviour
# and leaks on standard error.
sanitizer_check() {
    if grep -qE "Sanitizer|runtime error" "$W/daemon.err" 2>/dev/null; then
        fail "sanitizer report: $(head -c 4000 "$W/daemon.err")"
    fi
    rm -f "$W/daemon.err"
}

# A command that bash cannot find (a misspelt helper, a missing program) is
# a failure of the test, wherever it runs: bash calls this in the process
# that would have run the command, so it is noted in a file.
command_not_found_handle() {
    echo "FAILED: unknown command: $1" >&2
    echo "$1" >>"$W/unknown-commands"
    return 127
}

e2e_finish() {
    E2E_FINISHED=1
    if [ -n "$DAEMON_PID" ] && kill -TERM "$DAEMON_PID" 2>/dev/null; then
        daemon_status >/dev/null
    fi
    sanitizer_check
    if [ -s "$W/unknown-commands" ]; then
        fail "unknown commands ran: $(sort -u "$W/unknown-commands" | tr '\n' ' ')"
    fi
    if [ -s "$E2E_WORK/waits" ]; then
        awk 'function show(title, line,    f, what) {
                 split(line, f, " "); what = line; sub(/^[^ ]+ [^ ]+ /, "", what)
                 printf "timing: %s: %s ms of %s s (%s)\n", title, f[1], f[2], what }
             { share = $1 / ($2 * 1000) }
             NR == 1 || share > most { most = share; nearest = $0 }
             NR == 1 || $1 > longest { longest = $1; long = $0 }
             END { show("the wait for a sign nearest its limit", nearest)
                   show("the longest wait for a sign", long) }' \
            "$E2E_WORK/waits"
    fi
    local passed failed
    passed=$(counted passes)
    failed=$(counted failures)
    if [ "$failed" -ne 0 ]; then
        echo "--- daemon output"
        cat "$W/daemon.out" "$W/daemon.err" 2>/dev/null
    fi
    echo "$passed passed, $failed failed"
    # sandbox.sh passes a test only when this file says so: a test that
    # ended in any other way (an exec, an exit under a trap of its own)
    # never wrote it.
    if [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
        echo pass >"$E2E_WORK/finished"
        return 0
    fi
    echo fail >"$E2E_WORK/finished"
    return 1
}

# An `exit` anywhere in a test ends the shell before e2e_finish: a failure,
# whatever its status.
e2e_on_exit() {
    [ -n "${E2E_FINISHED:-}" ] && return
    fail "the test exited before its end"
    e2e_finish
    exit 1
}

# e2e_run <test-file>: runs the test, then e2e_finish. A test passes only
# when it ran to its last line (a `return` of the file, as in
# `start_daemon || return`, counts only after a failure), ran no unknown
# command, and made checks of which none failed.
e2e_run() {
    local copy
    copy="$E2E_WORK/$(basename "$1")"
    # The copy ends with a line that only a test run to its end reaches.
    { cat "$1"; printf '\nE2E_REACHED_END=1\n'; } >"$copy"
    E2E_REACHED_END=""
    trap e2e_on_exit EXIT
    # shellcheck disable=SC1090
    source "$copy"
    if [ -z "$E2E_REACHED_END" ] && [ "$(counted failures)" -eq 0 ]; then
        fail "the test stopped before its end (a return, or a syntax error)"
    fi
    e2e_finish
}

# run_browser <script.mjs> [arguments...]: runs a browser test script in
# headless chromium, with the base URL, a fresh profile directory and the
# screenshot directory before the arguments: one check for the run (the
# script's own checks are in its output, shown), its screenshots copied to
# $E2E_SHOTS when that is set. A failure when chromium or playwright-core
# is missing.
run_browser() {
    local script=$1 here profile
    shift
    here=$(dirname "$E2E_LIB")
    if [ ! -x /usr/bin/chromium ] || [ ! -d "$here/node_modules/playwright-core" ]; then
        fail "chromium or playwright-core missing: make test installs them"
        return
    fi
    mkdir -p "$W/shots"
    profile=$(mktemp -d "$W/profile.XXXXXX")
    if node "$here/$script" "$BASE" "$profile" "$W/shots" "$@" >"$W/browser.out" 2>&1; then
        pass
    else
        fail "browser test $script $*"
    fi
    cat "$W/browser.out"
    if [ -n "$E2E_SHOTS" ]; then cp "$W"/shots/*.png "$E2E_SHOTS"/ 2>/dev/null; fi
}
