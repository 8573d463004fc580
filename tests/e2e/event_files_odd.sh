# Event files that are not regular files: a named pipe in place of one
# controller's text event file and a symbolic link in place of another's
# binary event file. Neither is read nor replaced, and the monitor is never
# held up by them: the other controllers' events are stored, the alarms
# clear answers, SIGTERM ends the daemon (what would wait on a pipe that
# nothing reads or writes would wait for ever). The store fails for that
# controller, logged once, and its events wait; once the pipe is gone they
# are stored, each once, and that is logged too.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state" PYV2_SIM_JOURNAL="$W/journal"
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
FIRST=/var/log/wox_aen_L1A0000001
SECOND=/var/log/wox_aen_M2B0000002
THIRD=/var/log/wox_aen_S3C0000003
ADMIN="WOXUSER=$ADMIN_COOKIE_PYV2"
capture_syslog "$W/syslog"

# notices <text>: the syslog lines that hold the text.
notices() { grep -cF -- "$1" "$W/syslog"; }
# wait_notices <text> <n>: until n syslog lines hold the text (20 s at most).
wait_notices() { wait_until 20 "$2 notices $1" notices_reach "$1" "$2"; }
notices_reach() { [ "$(notices "$1")" -ge "$2" ]; }
failed_notice() {
    echo "EVENTS: the events of controller $1 could not be stored ($2): they wait for a later pass."
}
recovered_notice() { echo "EVENTS: the events of controller $1 are stored again: $2 event(s) that waited stored,"; }

# The history that the link points at: two records of older events.
mkdir /var/log/kept
python3 - /var/log/kept/history.bin "$(date +%s)" <<'PY'
import struct, sys
now = int(sys.argv[2])
with open(sys.argv[1], "wb") as out:
    for n, text in ((1, b"History kept: two"), (2, b"History kept: one")):
        area = (b"\0" + text).ljust(128, b"\0")
        out.write(struct.pack("<IQBII", 2, now - 90000 - n, 3, 4, 0x55) + area)
PY
cp /var/log/kept/history.bin "$W/history.bin"
ln -s /var/log/kept/history.bin "$SECOND.bin"
mkfifo "$THIRD.txt"
start_daemon || return
# What the third controller's queue held at the start for the text file
# (not code 49, not severity 4): it waits with the events posted later.
queued=$(grep '^ring-event index=3 ' "$PYV2_SIM_STATE" | grep -cv ' code=49 \| severity=4 ')
check "the third controller has queued events" test "$queued" -gt 0

# The other controllers go on: the first's events are stored.
sim "event index=1 code=0x0023 param=41"
held_up=0
if ! wait_for "$FIRST.txt" "Sector repair occurred: Port #41"; then
    fail "first controller: an event stored beside the pipe"
    held_up=1
fi
check "first controller: in its binary file too" wait_record "$FIRST.bin" "Port #41"
# The alarms clear of the first controller answers, and empties its files.
: >"$W/clear.b"
start=$(now_ms)
curl -sk --max-time 60 -o "$W/clear.b" -b "$ADMIN" "$BASE/page3_0.html?ClearAlarms=1&c=0"
timing "the clear answered" "$(since_ms "$start")"
expect_in "the clear answers" "Cleared Alarms" "$W/clear.b"
expect_eq "the first controller's files emptied" "0 0" "$(stat -c %s "$FIRST.txt" "$FIRST.bin" | xargs)"
# The link is neither read nor replaced: the store fails for it.
check "the link's failure is logged" wait_for "$W/syslog" "$(failed_notice M2B0000002 'not a regular file')"
check "the link is still a link" test -L "$SECOND.bin"
expect_eq "the link points where it did" /var/log/kept/history.bin "$(readlink "$SECOND.bin")"
check "the link's target is unchanged" cmp -s /var/log/kept/history.bin "$W/history.bin"

if [ "$held_up" -eq 1 ]; then
    fail "the monitor is held up: the failure and the recovery cannot be seen"
else
    sim "event index=1 code=0x0023 param=42"
    check "first controller: an event after the clear" wait_for "$FIRST.txt" "Sector repair occurred: Port #42"
    expect_eq "first controller: that event alone" "1 1" "$(wc -l <"$FIRST.txt") $(aen_count "$FIRST.bin")"

    # Each failure logged once, with its reason, however many passes go by.
    check "the pipe's failure is logged" wait_for "$W/syslog" "$(failed_notice S3C0000003 'not a regular file')"
    for n in 1 2 3; do sim "event index=3 code=0x0019 severity=2 text=\"pipe=$n\""; done
    check "passes go by" wait_passes 4
    expect_eq "the pipe's failure logged once" 1 "$(notices "$(failed_notice S3C0000003 'not a regular file')")"
    expect_eq "the link's failure logged once" 1 "$(notices "$(failed_notice M2B0000002 'not a regular file')")"
    check "the pipe is left in place" test -p "$THIRD.txt"

    # The pipe goes: the events that waited are stored, each once, in order.
    rm "$THIRD.txt"
    check "the waiting events are stored" wait_for "$THIRD.txt" "Drive removed: pipe=3"
    check "the recovery is logged" wait_for "$W/syslog" "$(recovered_notice S3C0000003 $((queued + 3)))"
    check "passes go by after the recovery" wait_passes 3
    expect_eq "the recovery logged once" 1 "$(notices "EVENTS: the events of controller S3C0000003 are stored again:")"
    expect_eq "text file: the queued events and the three posted" $((queued + 3)) "$(wc -l <"$THIRD.txt")"
    expect_eq "text file: no line twice" "" "$(sort "$THIRD.txt" | uniq -d)"
    expect_eq "text file: the posted ones in order" "1 2 3" "$(grep -o 'pipe=[0-9]*$' "$THIRD.txt" | tac | cut -d= -f2 | xargs)"
    aen_records "$THIRD.bin" >"$W/third.records"
    expect_eq "binary file: the queued events and the three posted" $((queued + 3)) "$(wc -l <"$W/third.records")"
    expect_eq "binary file: no record twice" "" "$(sort "$W/third.records" | uniq -d)"
    expect_eq "binary file: the posted ones in order" "1 2 3" "$(grep -o 'pipe=[0-9]*$' "$W/third.records" | tac | cut -d= -f2 | xargs)"
    check "the link is a link still" test -L "$SECOND.bin"
    check "the link's target is unchanged still" cmp -s /var/log/kept/history.bin "$W/history.bin"

    # A pipe again: SIGTERM ends the daemon while a store fails on it.
    rm "$THIRD.txt"
    mkfifo "$THIRD.txt"
    sim "event index=3 code=0x0019 severity=2 text=\"pipe=4\""
    check "the new failure is logged" wait_notices "$(failed_notice S3C0000003 'not a regular file')" 2
fi
start=$(now_ms)
expect_eq "SIGTERM with a pipe in place" "exit 15" "$(stop_daemon TERM)"
timing "SIGTERM with a pipe in place" "$(since_ms "$start")"
check "the pipe is still a pipe" test -p "$THIRD.txt"
