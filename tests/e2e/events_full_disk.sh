# Events read while /var/log is full (a small tmpfs of the test's own) are
# not lost: the monitor keeps them, and once there is room again it stores
# each in its controller's text and binary event files exactly once, in the
# order posted, and mails each once, for a first-series controller (whose
# queue hands out each event only once) and a second-series one alike. The
# failure is logged once when it begins, with its reason, and once when the
# events are stored again; the passes between log nothing.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state" PYV2_SIM_JOURNAL="$W/journal"
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
FIRST=/var/log/wox_aen_L1A0000001
SECOND=/var/log/wox_aen_M2B0000002
capture_syslog "$W/syslog"
start_peer mail || return
mail_config
mount -t tmpfs -o size=4m,mode=0755 tmpfs /var/log
start_daemon || return
check "the machine's own events are stored" wait_for "$SECOND.txt" "unit=1"

# texts_of <file.bin> <code> <field>: of each record of the code, newest
# first, its parameter (6) or message (7) text.
texts_of() { aen_records "$1" | awk -F'\t' -v code="$2" -v field="$3" '$5 == code { print $field }'; }
# The numbered events of a file, oldest first: the first series' by the
# port number of their text, the second's by their "wait=" number.
numbers() {
    case "$1" in
    *L1A0000001.txt) grep -o ': Sector repair occurred: Port #[0-9]*$' "$1" | sed 's/.*#//' | tac ;;
    *M2B0000002.txt) grep -o ': Drive removed: wait=[0-9]*$' "$1" | sed 's/.*=//' | tac ;;
    *L1A0000001.bin) texts_of "$1" 0x0023 7 | sed -n 's/.*Port #\([0-9]*\)$/\1/p' | tac ;;
    *M2B0000002.bin) texts_of "$1" 0x0019 6 | sed -n 's/^wait=\([0-9]*\)$/\1/p' | tac ;;
    esac
}
events_lines() { grep -c "EVENTS: " "$W/syslog"; }

# The simulator's signs that the monitor read events (sim/README.md): the
# first series hands each event out once, and its queue in the state file
# loses it; of the second series, the request journal shows the monitor
# asking for the event after the last one it read (request 260, the number
# at byte 1536 of what it sent), once it has read it and again at each
# later pass while no newer one comes.
# first_next: the number the first series gives its next event.
first_next() { sed -n 's/^event-ring index=1 next=\([0-9]*\) .*/\1/p' "$PYV2_SIM_STATE"; }
# first_read_below <n>: the first series' events numbered below n are all
# read.
first_read_below() {
    [ "$(first_next)" -ge "$1" ] 2>/dev/null && ! grep -q "^ring-event index=1 " "$PYV2_SIM_STATE"
}
# second_sequence <text>: the number of the second series' event of that
# text (empty until the simulator has it).
second_sequence() {
    local hex
    hex=$(printf '%s' "$1" | od -An -tx1 | tr -d ' \n')
    sed -n "s/^ring-event index=2 sequence=\([0-9]*\) .* text=hex:$hex .*/\1/p" "$PYV2_SIM_STATE"
}
second_has() { [ -n "$(second_sequence "$1")" ]; }
# asked_after <sequence>: how often the monitor asked for the event after it.
asked_after() {
    local reference
    reference=$(printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))
    awk -v reference="$reference" '$2 == "index=2" && $3 == "request=0x104" && substr($5, 6 + 3072, 8) == reference' \
        "$PYV2_SIM_JOURNAL" | wc -l
}
asked_after_at_least() { [ "$(asked_after "$1")" -ge "$2" ]; }
# until_so <command...>: until the command succeeds, 60 seconds at most.
until_so() { wait_until 60 "$*" "$@"; }

# The disk fills up.
dd if=/dev/zero of=/var/log/filler bs=64k 2>/dev/null
check_not "/var/log is full" sh -c 'exec 2>/dev/null; echo x >/var/log/probe'
for f in "$FIRST" "$SECOND"; do cp "$f.txt" "$W/before.txt.${f##*_}"; cp "$f.bin" "$W/before.bin.${f##*_}"; done

# post <from> <to>: numbered events on both controllers.
now=$(date +%s)
post() {
    local n
    for n in $(seq "$1" "$2"); do
        sim "event index=1 code=0x0023 param=$n"
        sim "event index=2 code=0x0019 severity=2 text=\"wait=$n\" time=$((now + n))"
    done
}
post 1 5
for serial in L1A0000001 M2B0000002; do
    check "$serial: the failure is logged" wait_for "$W/syslog" \
        "EVENTS: the events of controller $serial could not be stored (No space left on device): they wait for a later pass."
done
# More passes go by, and more events come: the monitor reads them while
# the disk is still full, and a pass follows that read none.
first_before=$(first_next)
post 6 10
check "the first series' events 6 to 10 read" until_so first_read_below $((first_before + 5))
check "the second series' event 10 posted" until_so second_has wait=10
last=$(second_sequence wait=10)
check "the second series' events 6 to 10 read, and a pass after" until_so asked_after_at_least "$last" 2
expect_eq "the failure logged once a controller" 2 "$(events_lines)"
for f in "$FIRST" "$SECOND"; do
    check "${f##*/}.txt as it was" cmp -s "$f.txt" "$W/before.txt.${f##*_}"
    check "${f##*/}.bin as it was" cmp -s "$f.bin" "$W/before.bin.${f##*_}"
done
expect_eq "nothing mailed meanwhile" 0 "$(($(mails_with mail 'wait=') + $(mails_with mail 'Sector repair occurred')))"

# Room again: every event stored once, in order, and mailed once.
rm /var/log/filler
check "the waiting events are stored" wait_for "$SECOND.txt" "wait=10"
check "the first series' waiting events are stored" wait_for "$FIRST.txt" "Port #10"
for serial in L1A0000001 M2B0000002; do
    check "$serial: the recovery is logged" wait_for "$W/syslog" \
        "EVENTS: the events of controller $serial are stored again: 10 event(s) that waited stored, 0 held by every file already, 0 dropped."
done
# More passes go by: nothing is stored again.
check "passes after the recovery" until_so asked_after_at_least "$last" $(($(asked_after "$last") + 2))
seq 1 10 >"$W/posted"
for f in "$FIRST.txt" "$FIRST.bin" "$SECOND.txt" "$SECOND.bin"; do
    numbers "$f" >"$W/stored"
    expect_eq "${f##*/}: each event once, in order" "$(cat "$W/posted" | xargs)" "$(xargs <"$W/stored")"
done
check "the last ones mailed" wait_mail mail "wait=10"
check "the first series' last one mailed" wait_mail mail "Port #10"
# The mailer sends in the order handed: once the mail of an event read
# after the passes above has come, no mail of theirs follows.
sim "event index=2 code=0x0019 severity=2 text=\"mark=end\" time=$((now + 11))"
check "a mail after them arrived" wait_mail mail "mark=end" 30
# mailed <pattern>: the numbers the mails hold, sorted (one mailed twice shows twice).
mailed() { cat "$W"/mail/mail-*.eml | grep -o "$1[0-9]*" | sed 's/.*[=#]//' | sort -n | xargs; }
expect_eq "second series: each mailed once" "$(xargs <"$W/posted")" "$(mailed 'Drive removed: wait=')"
expect_eq "first series: each mailed once" "$(xargs <"$W/posted")" "$(mailed 'Sector repair occurred: Port #')"
expect_eq "the failure and the recovery, once each a controller" 4 "$(events_lines)"
