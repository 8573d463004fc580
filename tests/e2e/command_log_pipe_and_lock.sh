# The command log never holds a request or the daemon's end: a named pipe
# in place of /var/log/kq_mgmt.log (which nothing reads) is not written,
# and a log whose lock another program holds is waited for a bounded time
# only. Either way the action is done and answered, its line is reported
# as not written, and the other pages keep answering; SIGTERM ends the
# daemon.
start_daemon || return
source "$(dirname "$E2E_LIB")/actions.bash"
ADMIN="WOXUSER=$ADMIN_COOKIE_PYV2"
LOG=/var/log/kq_mgmt.log

# change_rate <name>: changes the rebuild rate of controller 3 (position 2)
# to the other of 2 and 4, so that each change is a change and logs a line;
# a check that it was answered, within fetch's 30 s, as done.
rate=2
change_rate() {
    rate=$((rate == 2 ? 4 : 2))
    fetch "$1" "/page2_0.html?ChangeRebuildRate=$rate&c=2" -b "$ADMIN"
    expect_eq "$1: rate $rate set and answered" "Changed Background Rebuild Rate to $rate" "$(message_of "$1")"
}
refusals() { grep -cxF "Error: Could not write to file $LOG" "$W/daemon.err"; }

rm -f "$LOG"
mkfifo -m 0600 "$LOG"
change_rate pipe
expect_eq "the line not written is reported" 1 "$(refusals)"
fetch_ok another_page /page2_0.html
check "the log is still the named pipe" test -p "$LOG"

# Another program holds the lock that the library's writers take (the
# flock tool, which keeps it while its command runs): the line waits for it
# a bounded time, then is refused; once released, lines are logged again.
rm -f "$LOG"
change_rate first
expect_eq "a line logged" 1 "$(log_count)"
flock -x -o "$LOG" sh -c 'echo held >"$1"; sleep 600' _ "$W/held" &
holder=$!
check "the other program holds the lock" wait_for "$W/held" held 30
change_rate locked
expect_eq "the line refused while the lock is held is reported" 2 "$(refusals)"
expect_eq "nothing logged while the lock is held" 1 "$(log_count)"
kill "$holder"
wait "$holder"
change_rate released
expect_eq "logged again once the lock is released" \
    "Set Rebuild Rate(controller=3, rate=$rate): Success" "$(logged_since 1)"

# Ends on SIGTERM with the pipe in the log's place again, after a line
# refused there.
rm -f "$LOG"
mkfifo -m 0600 "$LOG"
change_rate pipe_again
expect_eq "SIGTERM ends the daemon" "exit 15" "$(stop_daemon TERM)"
