# Alert mails to a real SMTP server (aiosmtpd) that fails: stopped while
# events come and started again, answering 451 to each mail's first try
# (greylisting), greeting 3 s late. Every mail arrives, once, in order; the
# daemon logs once when sending fails and once when mails go again. A
# SIGTERM while mails wait ends the mailer at once and logs how many mails
# it leaves unsent.
#
# The simulator's pause limit makes the monitor's 15-second pauses and the
# mailer's pauses between two tries last 200 ms.
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state"
TXT=/var/log/wox_aen_M2B0000002.txt
now=$(date +%s)
stamp=$now
# As the daemon logs the mails a stop left unsent, its threads are noted:
# its mailer, ended at the stop, is no longer one of them.
capture_syslog "$W/syslog" "left unsent at the stop" "ls /proc/\$(cat '$W/pid')/task"

# post <text>...: an error event of controller 2 for each text, each a
# second later than the one before.
post() {
    local text
    for text in "$@"; do
        stamp=$((stamp + 1))
        sim "event index=2 code=0x0002 severity=1 text=\"$text\" time=$stamp"
    done
}
# in_order <peer> <text>...: each text in exactly one mail the peer
# received, the mails in the order of the texts.
in_order() {
    local peer=$1 text mail order=""
    shift
    for text in "$@"; do
        expect_eq "$peer: one mail with $text" 1 "$(mails_with "$peer" "$text")"
        mail=$(grep -lF -- "$text" "$W/$peer"/mail-*.eml 2>/dev/null | head -1)
        mail=${mail##*/mail-}
        order="$order ${mail%.eml}"
    done
    expect_eq "$peer: the mails in the order posted" "$(tr ' ' '\n' <<<"$order" | sed '/^$/d' | sort -n | tr '\n' ' ')" \
        "$(tr ' ' '\n' <<<"$order" | sed '/^$/d' | tr '\n' ' ')"
}
# wait_all <peer> <seconds> <text>...: until each text has arrived.
wait_all() {
    local peer=$1 seconds=$2 text
    shift 2
    for text in "$@"; do
        check "$peer: mail $text arrived" wait_mail "$peer" "$text" "$seconds"
    done
}
# notices <text>: how many of the daemon's syslog lines hold the text.
notices() { grep -cF -- "$1" "$W/syslog"; }
# wait_notices <text> <n>: until n of the daemon's syslog lines hold the
# text (30 s at most).
wait_notices() {
    local start
    start=$(now_ms)
    for _ in $(seq 300); do
        [ "$(notices "$1")" -ge "$2" ] && waited "$start" 30 "$2 notices $1" && return 0
        sleep 0.1
    done
    return 1
}
FAILING="MAIL: alert mails cannot be sent ("
AGAIN="MAIL: alert mails are sent again: "

printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
start_peer before || return
port=$PEER_PORT
mail_config 1
start_daemon || return
post "up=1"
wait_all before 30 "up=1"

# --- The server stops while events come, and starts again on its port.
kill "$PEER_PID"
wait "$PEER_PID" 2>/dev/null
post "down=1" "down=2" "down=3" "down=4" "down=5"
check "the events stored meanwhile" wait_for $TXT "down=5" 30
check "sending fails, logged" wait_notices "${FAILING}no connection to the mail server): they wait and are tried again." 1
start_peer after --port "$port" || return
expect_eq "the server on its old port" "$port" "$PEER_PORT"
post "down=6"
wait_all after 30 "down=1" "down=2" "down=3" "down=4" "down=5" "down=6"
in_order after "down=1" "down=2" "down=3" "down=4" "down=5" "down=6"
check "mails going again, logged" wait_notices "$AGAIN" 1
expect_eq "logged once when failing" 1 "$(notices "$FAILING")"
expect_eq "and once when going again" 1 "$(notices "$AGAIN")"
stop_daemon TERM >/dev/null

# --- Greylisting: 451 to the first try of each mail; the mailer's next try
# is taken.
start_peer grey --greylist || return
mail_config 1
start_daemon || return
post "grey=1" "grey=2" "grey=3"
wait_all grey 30 "grey=1" "grey=2" "grey=3"
in_order grey "grey=1" "grey=2" "grey=3"
expect_eq "each mail refused once first" 3 "$(grep -c '^data greylist$' "$W/grey/faults.log")"
check "the refusal logged with the server's reply" wait_notices \
    "${FAILING}the mail server answered \"451 4.3.0 Try again later\"): they wait and are tried again." 1
check "mails going again, logged" wait_notices "$AGAIN" 2
expect_eq "nothing dropped" "$(notices "$AGAIN")" "$(notices "sent late, 0 dropped as refused.")"
stop_daemon TERM >/dev/null

# --- A greeting 3 s late: each mail waits for it and is taken at its first
# try; nothing is logged.
start_peer late --greeting-delay 3 || return
mail_config 1
failing_before=$(notices "$FAILING")
start_daemon || return
post "late=1" "late=2" "late=3"
wait_all late 60 "late=1" "late=2" "late=3"
in_order late "late=1" "late=2" "late=3"
expect_eq "no failure logged" "$failing_before" "$(notices "$FAILING")"

# --- A SIGTERM while mails wait behind a stopped server: the daemon ends
# at once and logs how many mails it leaves unsent.
kill "$PEER_PID"
wait "$PEER_PID" 2>/dev/null
post "left=1" "left=2" "left=3" "left=4"
check "the events stored" wait_for $TXT "left=4" 30
check "sending fails again" wait_notices "${FAILING}no connection to the mail server)" 2
# The daemon's threads: the main one, the monitor's it started, and the
# mailer's, which the monitor started, the last.
threads=$(ls /proc/"$DAEMON_PID"/task | sort -n | xargs)
expect_eq "three threads" 3 "$(wc -w <<<"$threads")"
mailer=${threads##* }
expect_eq "SIGTERM while mails wait" "exit 15" "$(stop_daemon_timed TERM)"
timing "the stop" "$(cat "$W/stopped_ms")"
check "the mails left unsent logged" wait_notices "MAIL: 4 alert mail(s) left unsent at the stop." 1
# The daemon logs them once its mailer has ended or, should it not end,
# after the 5 s it gives it: only a mailer ended at the stop is gone then.
check "the threads noted at the notice" test -s "$W/syslog.probe"
check_not "the mailer ended before the notice (threads then: $(tail -1 "$W/syslog.probe" | sed 's/ <.*//'))" \
    grep -qw "$mailer" <(tail -1 "$W/syslog.probe" | sed 's/ <.*//')
