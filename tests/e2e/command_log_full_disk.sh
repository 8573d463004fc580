# Command-log lines written while /var/log is full (a small tmpfs of the
# test's own) are whole or absent: a line that fits only in part leaves
# nothing of itself behind and is reported on standard error, so the lines
# logged once there is room again begin lines of their own. The actions
# themselves are done whether their lines could be logged or not.
mount -t tmpfs -o size=2m,mode=0755 tmpfs /var/log
start_daemon || return
source "$(dirname "$E2E_LIB")/actions.bash"
ADMIN="WOXUSER=$ADMIN_COOKIE_PYV2"
LOG=/var/log/kq_mgmt.log
PAGE=$(getconf PAGESIZE)

# change_rate: changes the rebuild rate of controller 3 (position 2) to
# the other of 2 and 4, so that each change is a change and logs a line;
# one check that the change was made.
rate=2
change_rate() {
    rate=$((rate == 2 ? 4 : 2))
    fetch rate "/page2_0.html?ChangeRebuildRate=$rate&c=2" -b "$ADMIN"
    expect_eq "rate $rate set" "Changed Background Rebuild Rate to $rate" "$(message_of rate)"
}
log_size() { stat -c %s "$LOG"; }
# fill: /var/log full to its last page (again, should anything have been
# freed since).
fill() { dd if=/dev/zero of=/var/log/filler bs=4k oflag=append conv=notrunc 2>/dev/null; }

change_rate
line_length=$(log_size)
expect_eq "one line logged" 1 "$(wc -l <"$LOG")"

# Full: lines are logged into the room left in the log's last page until
# one fits there only in part. (Should the monitor free a page it held
# while the disk filled, the log may take it: the bound leaves room for a
# second page.)
fill
check_not "/var/log is full" sh -c 'exec 2>/dev/null; echo x >/var/log/probe'
rm -f /var/log/probe
refused_at=""
for _ in $(seq $((2 * PAGE / line_length + 2))); do
    fill
    before=$(log_size)
    change_rate
    if [ "$(log_size)" -ne $((before + line_length)) ]; then
        refused_at=$before
        break
    fi
done
check "a line was refused" test -n "$refused_at"
room=$((PAGE - ${refused_at:-0} % PAGE))
check "the refused line had room for a part of it ($room of $line_length bytes)" \
    test "$room" -gt 0 -a "$room" -lt "$line_length"
expect_eq "nothing of the refused line is left" "${refused_at:-0}" "$(log_size)"
# More lines while the disk stays full.
for _ in 1 2; do
    fill
    change_rate
done
expect_eq "nothing of later lines is left" "${refused_at:-0}" "$(log_size)"
expect_eq "each refused line reported" 3 "$(grep -cxF "Error: Could not write to file $LOG" "$W/daemon.err")"

# Room again: the next lines are logged, each a line of its own.
rm /var/log/filler
expected=()
for _ in 1 2 3; do
    change_rate
    expected+=("Set Rebuild Rate(controller=3, rate=$rate): Success")
done
expect_eq "the lines logged with room again" "$(printf '%s\n' "${expected[@]}")" \
    "$(tail -n 3 "$LOG" | sed 's/^.* Pyv2 \[//; s/\]$//')"

# Every line of the log is whole: a ctime date, the source and the bracketed
# text, one date a line, and the file ends with its last line's newline.
lines=$(wc -l <"$LOG")
expect_eq "lines in the log ($lines)" $((${refused_at:-0} / line_length + 3)) "$lines"
expect_eq "malformed lines" "" "$(grep -vE \
    '^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} Pyv2 \[[^][]*\]$' "$LOG")"
expect_eq "lines holding two dates" "" "$(grep -E \
    '(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} .*(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 0-9][0-9] ' "$LOG")"
expect_eq "the log ends with a whole line" "0a" "$(tail -c 1 "$LOG" | od -An -tx1 | tr -d ' ')"
