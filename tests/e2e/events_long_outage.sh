# A long outage of the event files on one controller: /var/log (a small
# tmpfs of the test's own) is full while 1001 events of a first-series
# controller are read, as many as its event files keep. None is lost: once
# there is room, each is stored in both event files once, in the order
# read, and each alert mail reaches the mail server once, however many wait
# for the mailer's queue. The first series' queue hands out each event once
# and holds at most 256, so the events come in batches, each read before
# the next is posted.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state" PYV2_SIM_JOURNAL="$W/journal"
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
FIRST=/var/log/wox_aen_L1A0000001
TOTAL=1001
capture_syslog "$W/syslog"
start_peer mail || return
mail_config
mount -t tmpfs -o size=4m,mode=0755 tmpfs /var/log
start_daemon || return
check "the machine's own events are stored" wait_for "$FIRST.txt" "Rebuild started: Unit #1"

# Event n (0 to 1000) is a warning of one of four codes whose texts name a
# port, the code by n / 256 and the port n % 256, so that each has a text of
# its own. numbers: the n of each such text on standard input, in order.
CODES=(0x0021 0x0022 0x0023 0x0009)
numbers() {
    python3 -c '
import re, sys
texts = ["ATA UDMA downgrade", "ATA UDMA upgrade", "Sector repair occurred", "ATA port timeout"]
pattern = re.compile("(" + "|".join(texts) + r"): Port #(\d+)")
for match in pattern.finditer(sys.stdin.read()):
    print(texts.index(match.group(1)) * 256 + int(match.group(2)))
'
}
# The first-series queue as the simulator keeps it: the next sequence
# number, and how many events wait in it to be read.
next_sequence() { sed -n 's/^event-ring index=1 next=\([0-9]*\) .*/\1/p' "$PYV2_SIM_STATE"; }
queued() { grep -c '^ring-event index=1 ' "$PYV2_SIM_STATE"; }
# read_up_to <next>: until the monitor has read every event before that
# sequence number (60 s at most).
read_up_to() {
    for _ in $(seq 600); do
        [ "$(next_sequence)" == "$1" ] && [ "$(queued)" -eq 0 ] && return 0
        sleep 0.1
    done
    return 1
}


# The disk fills up.
dd if=/dev/zero of=/var/log/filler bs=64k 2>/dev/null
check_not "/var/log is full" sh -c 'exec 2>/dev/null; echo x >/var/log/probe'
cp "$FIRST.txt" "$W/before.txt"
cp "$FIRST.bin" "$W/before.bin"

# post <from> <to>: the numbered events, in one write to the control file.
post() {
    local n
    for n in $(seq "$1" "$2"); do
        printf 'event index=1 code=%s param=%d\n' "${CODES[$((n / 256))]}" $((n % 256))
    done >"$W/batch"
    cat "$W/batch" >>"$PYV2_SIM_CONTROL"
}
base=$(next_sequence)
check "the queue's next number is known" test -n "$base"
for from in 0 250 500 750 1000; do
    to=$((from + 249 < TOTAL - 1 ? from + 249 : TOTAL - 1))
    post "$from" "$to"
    check "events $from to $to read" read_up_to $((base + to + 1))
done
# The pass that read the last one has tried to store it.
check "a whole pass after the last read" wait_passes 2
check "the failure is logged" wait_for "$W/syslog" \
    "EVENTS: the events of controller L1A0000001 could not be stored (No space left on device): they wait for a later pass."
check "the text file as it was" cmp -s "$FIRST.txt" "$W/before.txt"
check "the binary file as it was" cmp -s "$FIRST.bin" "$W/before.bin"
expect_eq "nothing mailed meanwhile" "" "$(cat "$W"/mail/mail-*.eml 2>/dev/null | numbers | head -1)"

# Room again: every event stored once, in order.
rm /var/log/filler
check "the last event is stored" wait_for "$FIRST.txt" "ATA port timeout: Port #$(((TOTAL - 1) % 256))" 60
check "the recovery is logged" wait_for "$W/syslog" \
    "EVENTS: the events of controller L1A0000001 are stored again: $TOTAL event(s) that waited stored,"
seq 0 $((TOTAL - 1)) >"$W/posted"
tac "$FIRST.txt" | numbers >"$W/stored.txt"
aen_records "$FIRST.bin" | cut -f7 | tac | numbers >"$W/stored.bin"
check "the text file holds each event once, in order ($(wc -l <"$W/stored.txt") of them)" \
    cmp -s "$W/posted" "$W/stored.txt"
check "the binary file holds each event once, in order ($(wc -l <"$W/stored.bin") of them)" \
    cmp -s "$W/posted" "$W/stored.bin"

# Every mail reaches the server. The mailer sends in order, so once all of
# them have come, a mail handed after them shows that none follows.
mailed() { cat "$W"/mail/mail-*.eml 2>/dev/null | numbers | sort -n; }
dropped() { grep -c "alert mail(s) dropped" "$W/syslog"; }
until=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until" ]; do
    [ "$(mailed | uniq | wc -l)" -ge "$TOTAL" ] && break
    # Mails the queue refused never come.
    [ "$(dropped)" -gt 0 ] && break
    sleep 0.1
done
sim "event index=2 code=0x0019 severity=2 text=\"mark=end\""
check "a mail after them arrived" wait_mail mail "mark=end" 60
mailed >"$W/mailed"
check "each event mailed once ($(wc -l <"$W/mailed") mails, $(uniq "$W/mailed" | wc -l) events)" \
    cmp -s "$W/posted" "$W/mailed"
expect_eq "no alert mail dropped" 0 "$(dropped)"
