# A stop and a start keep every event once, in both event files, and mail
# each once: after a store that reached only the binary file (a directory in
# the text file's place) or only the text file (a file mounted over the
# binary file, which a rename cannot replace); after events that
# came while the daemon was down, an hour older than those stored (the
# controller's clock set back); and after an alarms clear, which stays a
# clear, also while mails wait behind a stopped mail server. Each part
# posts events of its own and waits for their own texts.
export PYV2_SIM_CONTROL="$W/control"
export PYV2_SIM_STATE="$W/state" PYV2_SIM_JOURNAL="$W/journal"
M2=/var/log/wox_aen_M2B0000002
ADMIN=(-b "WOXUSER=$ADMIN_COOKIE_PYV2")

# post <tag> <from> <to> [time]: events "Drive removed: <tag>=<n>" on M2,
# at the time given or the controller's own.
post() {
    local n
    for n in $(seq "$2" "$3"); do
        sim "event index=2 code=0x0019 severity=2 text=\"$1=$n\"${4:+ time=$4}"
    done
}
# A part starts with no event files, a fresh machine, and the short pause
# of the monitor; a start after a stop with only the pause (a new process
# reads the control file from its start).
fresh_part() {
    rm -f /var/log/wox_aen_* "$PYV2_SIM_STATE"
    pause_only
}
pause_only() { printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"; }
# once_each <what> <tag> <expected numbers> <peer>: both files and the
# mails hold each event once, in order.
once_each() {
    expect_eq "$1: the text file" "$3" "$(numbered "$M2.txt" "$2")"
    expect_eq "$1: the binary file" "$3" "$(numbered "$M2.bin" "$2")"
    expect_eq "$1: mailed" "$3" "$(mailed "$4" "$2")"
}

# --- Only the text file fails (a directory in its place): 1..3 reach the
# binary file; the stop comes while their lines wait.
fresh_part
start_peer textfail || return
mail_config
start_daemon || return
post tf 0 0
check "text failing: the first event stored" wait_mail textfail "tf=0" 30
mv "$M2.txt" "$W/text.aside"
mkdir "$M2.txt"
post tf 1 3
check "text failing: 1..3 in the binary file" wait_record "$M2.bin" "tf=3"
# The mailer sends in the order handed: once the mail of an event of
# another controller, read after them, has come, theirs would have.
sim "event index=3 code=0x0019 severity=2 text=\"mark=tf\""
check "text failing: a later event of another controller mailed" wait_mail textfail "mark=tf" 30
expect_eq "text failing: nothing mailed meanwhile" "0" "$(mailed textfail tf)"
expect_eq "text failing: SIGTERM" "exit 15" "$(stop_daemon TERM)"
rmdir "$M2.txt"
mv "$W/text.aside" "$M2.txt"
pause_only
start_daemon || return
post tf 4 4
check "text failing: the event after the start mailed" wait_mail textfail "tf=4" 30
once_each "text failing, a restart" tf "0 1 2 3 4" textfail
expect_eq "text failing: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- Only the binary file fails: a copy of it mounted over it, which the
# daemon reads but cannot rename a new file over; 1..3 reach the text file
# and are mailed.
fresh_part
start_peer binfail || return
mail_config
start_daemon || return
post bf 0 0
check "binary failing: the first event stored" wait_mail binfail "bf=0" 30
cp "$M2.bin" "$W/bin.copy"
mount --bind "$W/bin.copy" "$M2.bin"
post bf 1 3
check "binary failing: 1..3 mailed" wait_mail binfail "bf=3" 30
expect_eq "binary failing: 1..3 not in the binary file" "0" "$(numbered "$M2.bin" bf)"
expect_eq "binary failing: SIGTERM" "exit 15" "$(stop_daemon TERM)"
umount "$M2.bin"
pause_only
start_daemon || return
post bf 4 4
check "binary failing: the event after the start mailed" wait_mail binfail "bf=4" 30
once_each "binary failing, a restart" bf "0 1 2 3 4" binfail
expect_eq "binary failing: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- Three events come while the daemon is down, an hour older than the
# newest stored: the controller's clock was set back meanwhile.
fresh_part
start_peer clock || return
mail_config
start_daemon || return
newest=$(date +%s)
post cb 0 0 "$newest"
check "clock back: the first event stored" wait_mail clock "cb=0" 30
expect_eq "clock back: SIGTERM" "exit 15" "$(stop_daemon TERM)"
pause_only
for n in 1 2 3; do post cb "$n" "$n" $((newest - 3600 + n)); done
start_daemon || return
check "clock back: the events of the stop mailed" wait_mail clock "cb=3" 30
once_each "clock back while the daemon was down" cb "0 1 2 3" clock
expect_eq "clock back: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- An alarms clear, a stop, a start and an event: nothing cleared comes
# back into the files or is mailed again.
fresh_part
start_peer clear || return
mail_config
start_daemon || return
post cl 1 3
check "clear: the events stored" wait_mail clear "cl=3" 30
mails_before=$(ls "$W"/clear/mail-*.eml | wc -l)
fetch cleared "/page3_0.html?ClearAlarms=1&c=1" "${ADMIN[@]}"
expect_in "clear: cleared" "Cleared Alarms" "$W/cleared.b"
expect_eq "clear: both files empty" "0 0" "$(stat -c %s "$M2.bin") $(stat -c %s "$M2.txt")"
expect_eq "clear: SIGTERM" "exit 15" "$(stop_daemon TERM)"
pause_only
start_daemon || return
post cl 4 4
check "clear: the event after the start mailed" wait_mail clear "cl=4" 30
expect_eq "clear: the text file holds the new event alone" "1" "$(wc -l <"$M2.txt")"
expect_eq "clear: the binary file holds the new event alone" "149" "$(stat -c %s "$M2.bin")"
expect_eq "clear: the new event in both" "4 4" "$(numbered "$M2.txt" cl) $(numbered "$M2.bin" cl)"
expect_eq "clear: one mail after the start" $((mails_before + 1)) "$(ls "$W"/clear/mail-*.eml | wc -l)"
expect_eq "clear: mailed once each" "1 2 3 4" "$(mailed clear cl)"
expect_eq "clear: the daemon ends" "exit 15" "$(stop_daemon TERM)"

# --- An alarms clear while the mails wait behind a stopped mail server,
# more of them than the mailer's queue holds: a stop and a start with the
# server back bring none of the cleared events back into the files or the
# mails (a stop leaves the waiting mails unsent). A temporary file that an
# interrupted write of the place file left is removed at the start.
fresh_part
start_peer down || return
port=$PEER_PORT
kill "$PEER_PID"
wait "$PEER_PID" 2>/dev/null
mail_config
start_daemon || return
post mw 1 150
check "mails waiting: 1..150 stored" wait_for "$M2.txt" "mw=150" 60
post mw 151 300
check "mails waiting: 151..300 stored" wait_for "$M2.txt" "mw=300" 60
fetch cleared_waiting "/page3_0.html?ClearAlarms=1&c=1" "${ADMIN[@]}"
expect_in "mails waiting: cleared" "Cleared Alarms" "$W/cleared_waiting.b"
expect_eq "mails waiting: SIGTERM" "exit 15" "$(stop_daemon TERM)"
start_peer back --port "$port" || return
expect_eq "mails waiting: the server back on its port" "$port" "$PEER_PORT"
printf 'sequence=1 time=1 code=1 severity=1\n' >"$M2.place.tmp-Stray1"
pause_only
start_daemon || return
post mw 301 301
check "mails waiting: the event after the start mailed" wait_mail back "mw=301" 30
expect_eq "mails waiting: the text file holds the new event alone" "301" "$(numbered "$M2.txt" mw)"
expect_eq "mails waiting: the binary file holds the new event alone" "301" "$(numbered "$M2.bin" mw)"
expect_eq "mails waiting: mailed, the new event alone" "301" "$(mailed back mw)"
check_not "the place file's temporary removed at the start" test -e "$M2.place.tmp-Stray1"
expect_eq "mails waiting: the daemon ends" "exit 15" "$(stop_daemon TERM)"
