# An alert mail to a real SMTP server (aiosmtpd) that answers the end of its
# data only after 70 s, as a server that checks a message before it answers
# may: the mail waits for the answer, so it arrives once, and no failure is
# logged. A second mail, posted behind it, goes once the first is done; a
# SIGTERM while it waits for its answer ends that mail at once.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state"
TXT=/var/log/wox_aen_M2B0000002.txt
now=$(date +%s)
# post <text>...: an error event of controller 2 for each text.
post() {
    local text
    for text in "$@"; do
        now=$((now + 1))
        sim "event index=2 code=0x0002 severity=1 text=\"$text\" time=$now"
    done
}

# The monitor's 15-second pauses short.
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
# The mails of the machine's own events go to a quick server first.
start_peer quick || return
port=$PEER_PORT
# The syslog notes how many of the daemon's connections to the mail server
# are still open as it logs the mails a stop left unsent.
capture_syslog "$W/syslog" "left unsent at the stop" "ss -Htn state established 'dport = :$port' | wc -l"
mail_config 1
start_daemon || return
post "ready=1"
check "the mails before the test sent" wait_mail quick "ready=1" 30
kill "$PEER_PID"
wait "$PEER_PID" 2>/dev/null

start_peer slow --port "$port" --data-delay 70 || return
post "slow=1" "slow=2"
# The second mail goes only once the first has its answer (70 s).
check "the mail behind the slow one sent" wait_mail slow "slow=2" 150
expect_eq "the slow mail received once" 1 "$(mails_with slow "slow=1")"
expect_eq "the server answered late once" 1 "$(grep -sc '^data delayed$' "$W/slow/faults.log")"
expect_eq "no failure logged" 0 "$(grep -cF "MAIL: alert mails cannot be sent" "$W/syslog")"
expect_eq "SIGTERM while a mail waits for its answer" "exit 15" "$(stop_daemon_timed TERM)"
timing "the stop" "$(cat "$W/stopped_ms")"
check "the mail left unsent logged" wait_for "$W/syslog" "MAIL: 1 alert mail(s) left unsent at the stop." 10
# The stop ended the mail: the daemon logs the mails left unsent once its
# mailer has ended or, should it not end, after the 5 s it gives it; only
# a mail ended at the stop has closed its connection by then (one left
# running keeps it open until the process ends).
expect_eq "the mail's connection closed before the notice" 0 "$(tail -1 "$W/syslog.probe" | cut -d' ' -f1)"
