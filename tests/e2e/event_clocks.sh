# Events read while the host's clock goes back are stored and mailed like
# any other: the first series' events carry the host's time at reading and
# the second series' the controller's clock, which follows the host's, so a
# clock set back one hour (a preloaded library shifts the daemon's wall
# clock) makes both older than what the files hold already; summer time
# ending during the run (the daemon's clock moved past the change) makes
# the first series' local-time stamps of the hour after it earlier than
# those before it. Each such event is in both
# event files once, in the order read, and mailed once. A restart of the
# daemon, which reads the second series' queues again from their start,
# still stores nothing twice and mails nothing again.
export PYV2_SIM_CONTROL="$W/control"
SHIFT_LIB=$(dirname "$E2E_REAPER")/e2e_shift_clock.so
FIRST=/var/log/wox_aen_L1A0000001
SECOND=/var/log/wox_aen_M2B0000002
THIRD=/var/log/wox_aen_S3C0000003
check "the clock library is built" test -f "$SHIFT_LIB"

# numbered <file> <text before the number>: the numbers of the events that
# hold the text, oldest first (the files are newest first), one line each;
# of a binary file, the records whose message text ends so.
numbered() {
    case "$1" in
    *.bin) aen_records "$1" | cut -f7 | grep -o -- "$2[0-9]*\$" | sed 's/.*[^0-9]//' | tac ;;
    *) grep -o -- "$2[0-9]*\$" "$1" | sed 's/.*[^0-9]//' | tac ;;
    esac
}
# mailed <peer> <text before the number>: the numbers the peer's mails
# hold, sorted (one mailed twice shows twice).
mailed() {
    cat "$W/$1"/mail-*.eml 2>/dev/null | grep -o -- "$2[0-9]*" | sed 's/.*[^0-9]//' | sort -n | xargs
}
# stamp_of <file> <text>: the time word of the text file's line that ends
# with the text.
stamp_of() { grep -- "$2\$" "$1" | head -1 | cut -d' ' -f1; }
# time_of <file.bin> <text>: the time of the record whose message text ends
# with the text.
time_of() { aen_records "$1" | grep -- "$2\$" | head -1 | cut -f2; }
# shift_clock <seconds>: the daemon's wall clock that far from the real one
# from now on; the file is replaced whole, never read half-written.
shift_clock() {
    printf -- '%s\n' "$1" >"$W/shift.new"
    mv "$W/shift.new" "$W/shift"
}
# start_shifted [env...]: the daemon with its wall clock shifted as the
# file says, unshifted to begin with.
start_shifted() {
    shift_clock 0
    start_daemon 888 env LD_PRELOAD="$SHIFT_LIB" PYV2_TEST_CLOCK_SHIFT_FILE="$W/shift" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@"
}
# A part starts with no event files, a fresh machine and the short pause.
fresh_part() {
    rm -f /var/log/wox_aen_*
    printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
}
# each_stored_once <what> <text before the number> <file base> <from> <to>:
# each of the numbered events is in both files once, in the order posted.
each_stored_once() {
    local what=$1 text=$2 file=$3 expected
    expected=$(seq "$4" "$5" | xargs)
    expect_eq "$what: ${file##*/}.txt holds each once, in order" "$expected" "$(numbered "$file.txt" "$text" | xargs)"
    expect_eq "$what: ${file##*/}.bin holds each once, in order" "$expected" "$(numbered "$file.bin" "$text" | xargs)"
}

# --- The clock set back one hour while the daemon runs.
fresh_part
start_peer back || return
mail_config
start_shifted || return
# post_back <from> <to>: events on the first-series controller (the host's
# time at reading) and on a second-series one (its clock, the host's).
post_back() {
    local n
    for n in $(seq "$1" "$2"); do
        sim "event index=1 code=0x0021 param=$n"
        sim "event index=2 code=0x0019 severity=2 text=\"back=$n\""
    done
}
post_back 1 3
check "before the step: second series stored" wait_for "$SECOND.txt" "Drive removed: back=3"
check "before the step: first series stored" wait_for "$FIRST.txt" "ATA UDMA downgrade: Port #3"
shift_clock -3600
post_back 4 6
check "after the step: second series stored" wait_for "$SECOND.txt" "Drive removed: back=6"
check "after the step: first series stored" wait_for "$FIRST.txt" "ATA UDMA downgrade: Port #6"
# The mailer sends in the order handed: the mail of an event read after all
# of them comes after theirs.
sim "event index=2 code=0x0019 severity=2 text=\"mark=back\""
check "the mail read last arrived" wait_mail back "mark=back" 30
each_stored_once "clock set back" "ATA UDMA downgrade: Port #" "$FIRST" 1 6
each_stored_once "clock set back" "Drive removed: back=" "$SECOND" 1 6
expect_eq "clock set back: first series mailed once each" "1 2 3 4 5 6" "$(mailed back 'ATA UDMA downgrade: Port #')"
expect_eq "clock set back: second series mailed once each" "1 2 3 4 5 6" "$(mailed back 'Drive removed: back=')"
# The step reached both: the events after it carry earlier times.
for pair in "$FIRST.bin|ATA UDMA downgrade: Port #" "$SECOND.bin|Drive removed: back="; do
    file=${pair%%|*} text=${pair#*|}
    before=$(time_of "$file" "${text}3") after=$(time_of "$file" "${text}4")
    check "${file##*/}: the time after the step ($after) is about an hour before the time before it ($before)" \
        test -n "$after" -a -n "$before" -a "$((before - ${after:-0}))" -gt 3000 -a "$((before - ${after:-0}))" -le 3600
done
expect_eq "clock set back: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- Summer time ends while the daemon runs. The zone is an hour east of
# UTC in winter and two in summer; summer time runs from the start of the
# year to the moment chosen, given as the summer time of that day: half an
# hour from now, which the daemon's clock is moved past once the first
# events are stored (the test has twenty minutes in all).
fresh_part
start_peer dst || return
mail_config
change=$(($(date +%s) + 1800))
local_end=$((change + 7200))
day=$((10#$(date -u -d "@$local_end" +%j) - 1))
# On the first day of the year summer time began the year before.
if [ "$day" -ge 1 ]; then begin=0/0; else begin=300/0; fi
zone="AAA-1BBB-2,$begin,$day/$(date -u -d "@$local_end" +%H:%M:%S)"
expect_eq "the zone: summer time before the change" "+0200" "$(TZ=$zone date -d "@$((change - 1))" +%z)"
expect_eq "the zone: winter time from the change" "+0100" "$(TZ=$zone date -d "@$change" +%z)"
start_shifted TZ="$zone" || return
post_dst() {
    local n
    for n in $(seq "$1" "$2"); do
        sim "event index=1 code=0x0023 param=$n"
        sim "event index=2 code=0x0019 severity=2 text=\"dst=$n\""
    done
}
post_dst 1 3
check "before the change: second series stored" wait_for "$SECOND.txt" "Drive removed: dst=3"
check "before the change: first series stored" wait_for "$FIRST.txt" "Sector repair occurred: Port #3"
stored_at=$(date +%s)
timing "stored before the change, ahead of it by" "$(((change - stored_at) * 1000))"
check "the events before the change were stored before it ($stored_at, change $change)" test "$stored_at" -lt "$change"
# The daemon's clock a second past the change.
shift_clock $((change + 1 - $(date +%s)))
post_dst 4 6
check "after the change: second series stored" wait_for "$SECOND.txt" "Drive removed: dst=6"
check "after the change: first series stored" wait_for "$FIRST.txt" "Sector repair occurred: Port #6"
sim "event index=2 code=0x0019 severity=2 text=\"mark=dst\""
check "the mail read last arrived" wait_mail dst "mark=dst" 30
each_stored_once "summer time ends" "Sector repair occurred: Port #" "$FIRST" 1 6
each_stored_once "summer time ends" "Drive removed: dst=" "$SECOND" 1 6
expect_eq "summer time ends: first series mailed once each" "1 2 3 4 5 6" "$(mailed dst 'Sector repair occurred: Port #')"
expect_eq "summer time ends: second series mailed once each" "1 2 3 4 5 6" "$(mailed dst 'Drive removed: dst=')"
# The change reached the stamps: local time after it reads earlier.
before=$(stamp_of "$FIRST.txt" "Sector repair occurred: Port #3")
after=$(stamp_of "$FIRST.txt" "Sector repair occurred: Port #4")
earlier() { [ -n "$1" ] && [ -n "$2" ] && [[ "$1" < "$2" ]]; }
check "the local stamp after the change ($after) reads earlier than before it ($before)" \
    earlier "$after" "$before"
expect_eq "summer time ends: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- A restart reads the second series' queues again from their start:
# what was stored before stays as it was, byte for byte, and nothing is
# mailed again; the next new event is stored and mailed once.
fresh_part
export PYV2_SIM_STATE="$W/state" PYV2_SIM_JOURNAL="$W/journal"
start_peer again || return
mail_config
start_daemon || return
for n in 1 2 3; do
    sim "event index=1 code=0x0022 param=$n"
    sim "event index=2 code=0x0019 severity=2 text=\"again=$n\""
done
check "stored before the restart" wait_for "$SECOND.txt" "Drive removed: again=3"
check "first series stored before the restart" wait_for "$FIRST.txt" "ATA UDMA upgrade: Port #3"
sim "event index=2 code=0x0019 severity=2 text=\"again=4\""
check "the mail read last before the restart arrived" wait_mail again "again=4" 30
for f in "$FIRST" "$SECOND" "$THIRD"; do
    cp "$f.txt" "$W/kept.${f##*_}.txt"
    cp "$f.bin" "$W/kept.${f##*_}.bin"
done
mails_before=$(ls "$W"/again/mail-*.eml | wc -l)
expect_eq "SIGTERM before the restart" "exit 15" "$(stop_daemon TERM)"
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
start_daemon || return
check "the new start's first passes" wait_passes 3
for f in "$FIRST" "$SECOND" "$THIRD"; do
    check "${f##*/}.txt as before the restart" cmp -s "$f.txt" "$W/kept.${f##*_}.txt"
    check "${f##*/}.bin as before the restart" cmp -s "$f.bin" "$W/kept.${f##*_}.bin"
done
sim "event index=2 code=0x0019 severity=2 text=\"again=5\""
check "a new event after the restart is stored" wait_for "$SECOND.txt" "Drive removed: again=5"
check "a new event after the restart is mailed" wait_mail again "again=5" 30
expect_eq "only the new event mailed after the restart" $((mails_before + 1)) "$(ls "$W"/again/mail-*.eml | wc -l)"
expect_eq "mailed once each, across the restart" "1 2 3 4 5" "$(mailed again 'Drive removed: again=')"
expect_eq "first series mailed once each, across the restart" "1 2 3" "$(mailed again 'ATA UDMA upgrade: Port #')"
expect_eq "the text file: the new line on the old ones" "$(cat "$W/kept.M2B0000002.txt")" "$(tail -n +2 "$SECOND.txt")"
check "the binary file: whole records" aen_whole "$SECOND.bin"
expect_eq "the binary file: the new record on the old ones" "$(($(aen_count "$W/kept.M2B0000002.bin") + 1))" \
    "$(aen_count "$SECOND.bin")"
check "the binary file: the old records behind it" cmp -s "$W/kept.M2B0000002.bin" \
    <(tail -c +$((AEN_RECORD_SIZE + 1)) "$SECOND.bin")
for f in "$FIRST" "$THIRD"; do
    check "${f##*/}.txt unchanged" cmp -s "$f.txt" "$W/kept.${f##*_}.txt"
    check "${f##*/}.bin unchanged" cmp -s "$f.bin" "$W/kept.${f##*_}.bin"
done
