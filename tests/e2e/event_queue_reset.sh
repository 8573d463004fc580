# A second-series controller numbers its event queue afresh while the
# daemon runs (a reset), and by the next pass its new numbers have passed
# the last one read: the queue is read from its start, so every new event
# reaches both event files and is mailed, once; none of those stored before
# is stored or mailed again.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state"
M2=/var/log/wox_aen_M2B0000002
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
start_peer reset || return
mail_config
start_daemon || return
base=$(date +%s)
for n in 1 2 3 4; do
    sim "event index=2 code=0x0019 severity=2 text=\"rs=$n\" time=$((base + n))"
done
check "before the reset: the events mailed" wait_mail reset "rs=4" 30
check "before the reset: the events stored" wait_record "$M2.bin" "rs=4"
# The controller's last sequence number read so far, from its queue as the
# simulator keeps it.
last=$(grep -o '^ring-event index=2 sequence=[0-9]*' "$PYV2_SIM_STATE" | grep -o '[0-9]*$' | sort -n | tail -1)
check "the queue's numbers known" test -n "$last"
# The reset: as many new events as the last number read and five more,
# numbered from 1, appended at once so that one pass finds them all.
count=$((last + 5))
lines=""
for k in $(seq "$count"); do
    lines+="event index=2 code=0x0019 severity=2 text=\"rs=$((100 + k))\" time=$((base + 100 + k))"
    [ "$k" == 1 ] && lines+=" sequence=1"
    lines+=$'\n'
done
printf '%s' "$lines" >>"$PYV2_SIM_CONTROL"
check "after the reset: the last event mailed" wait_mail reset "rs=$((100 + count))" 30
check "after the reset: the last event stored" wait_record "$M2.bin" "rs=$((100 + count))"
expected="1 2 3 4 $(seq -s ' ' 101 $((100 + count)))"
expect_eq "the text file holds each event once" "$expected" "$(numbered "$M2.txt" rs)"
expect_eq "the binary file holds each event once" "$expected" "$(numbered "$M2.bin" rs)"
expect_eq "each event mailed once, in order" "$expected" "$(mailed reset rs)"
expect_eq "the daemon ends" "exit 15" "$(stop_daemon TERM)"
