# A fault run on the default simulated machine: while two clients load
# every content page (one as a user, one as an administrator) and the
# monitor reads events, the simulator's control file injects, round after
# round, busy-driver storms, firmware errors, a controller pulled and
# returned, drives pulled and returned, enclosure fans failing and
# recovering, and numbered events on every controller. Afterwards the
# daemon still runs and answers, every page request got a whole answer,
# every numbered event is in its controller's text event file once, each
# failure and recovery of a fan the enclosure monitor watches is logged
# once, the daemon's memory did not grow (see the check at the end), and
# SIGTERM ends it with status 15 (with no sanitizer report, in a sanitizer
# build).
#
# The faults run for PYV2_FAULT_SECONDS seconds (default 50); a longer run
# is made by hand with a larger value (README.md). In a build without the
# sanitizer they go on, without new events, until the clients have made
# the requests the memory check needs (see there), as long as the test has
# run less than its seconds and 800 more: some fourteen minutes, which
# leaves the rest of the test six of the sandbox's twenty (it took under
# three at load 45).
run_seconds=${PYV2_FAULT_SECONDS:-50}
# A sanitizer build's daemon sets aside at most 16 MB of freed memory (not
# 256), so that its resident size settles early in the run.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16"
export PYV2_SIM_CONTROL="$W/control" PYV2_SIM_STATE="$W/state"
printf 'clock pause-limit-ms=200\n' >"$PYV2_SIM_CONTROL"
USER="WOXUSER=$USER_COOKIE_PYV2"
ADMIN="WOXUSER=$ADMIN_COOKIE_PYV2"
# The text event file of the controller with the SES enclosure, and how
# many of its lines say that a fan of it failed or recovered.
FANS_TXT=/var/log/wox_aen_S3C0000003.txt
fan_lines() { cat "$FANS_TXT" 2>/dev/null | grep -c " Enclosure fan $1: encl=0, fan=${2:-[01]}\$"; }

# The content pages, for every controller position.
PAGES=(/menu.html)
for c in 0 1 2; do
    PAGES+=("/page0.html?c=$c" "/page1_0.html?c=$c" "/page1_1.html?c=$c&u=-2" "/page1_1.html?c=$c&u=0"
        "/page1_2.html?c=$c" "/page1_0_1.html?c=$c" "/page2_0.html?c=$c" "/page2_2.html?c=$c"
        "/page3_0.html?c=$c" "/alarmsdata.html?c=$c&auto=1" "/page3_2.html?c=$c" "/page3_3.html?c=$c&e=0"
        "/fwupdate.html?c=$c")
done

# whole <file>: a page's body ends its document.
whole() {
    local end
    end=$(tail -c 64 "$1" 2>/dev/null)
    end=${end//[$' \r\n\t']/}
    [[ $end == *'</html>' ]]
}

# client <name> <cookie> [passes]: loads the pages, pass after pass, until
# $W/stop exists or it made the passes given. A pass is one curl that
# fetches every page in turn, each over a connection of its own and with a
# full handshake (a curl for each page would spend the machine's time on
# starting programs, and make the run's requests fewer). Counts the requests
# made in $W/<name>.count and notes each answer that is not a whole 200 in
# $W/<name>.failures.
: >"$W/user.failures"
: >"$W/admin.failures"
client() {
    local name=$1 cookie=$2 passes=${3:--1} made=0 requests=0 i args code result
    echo 0 >"$W/$name.count"
    until [ -e "$W/stop" ] || [ "$made" -eq "$passes" ]; do
        args=()
        for i in "${!PAGES[@]}"; do args+=(-o "$W/$name.$i.b" "$BASE${PAGES[$i]}"); done
        rm -f "$W/$name".*.b
        curl -sk --no-sessionid --max-time 60 -b "$cookie" -w '%{http_code} %{exitcode}\n' "${args[@]}" >"$W/$name.codes"
        i=0
        while read -r code result; do
            if [ "$result" != 0 ] || [ "$code" != 200 ] || ! whole "$W/$name.$i.b"; then
                echo "${PAGES[$i]}: curl $result, HTTP $code, $(stat -c %s "$W/$name.$i.b" 2>/dev/null) bytes" >>"$W/$name.failures"
            fi
            i=$((i + 1))
        done <"$W/$name.codes"
        if [ "$i" -ne "${#PAGES[@]}" ]; then
            echo "a pass ended after $i of ${#PAGES[@]} pages" >>"$W/$name.failures"
        fi
        requests=$((requests + i)) made=$((made + 1))
        echo "$requests" >"$W/$name.count"
    done
}

# The daemon's memory, measured before and after the faults. The simulated
# machine, part of the daemon's process, keeps its last 4096 driver
# requests with their buffers (sim/README.md): 8 to 15 MB, by which pages
# were loaded last. So a measurement first loads the maintenance page of
# the second controller, whose requests carry the largest buffers, until
# those are all the machine keeps, the same at both measurements.
# What is measured without the sanitizer is the bytes the daemon's
# allocations hold, over all its threads (a library preloaded into it
# tells them, heap_in_use.c): the resident size of its heap hid leaked
# blocks in free room it held at the base. In a sanitizer build, whose
# allocator that library cannot ask, the anonymous resident size. The
# least of a few samples, in kB.
if grep -qa __asan_init "$E2E_DAEMON"; then sanitized=1; else sanitized=""; fi
HEAP_LIB=$(dirname "$E2E_REAPER")/e2e_heap_in_use.so
# The limit without the sanitizer: the held bytes may grow by this much,
# and an eighth of a kB for each request made. A leak of 1 kB a request
# adds a kB a request to them, so it passes the limit in any run of more
# requests than this much over 7/8 of a kB.
heap_fixed_kb=512
request_floor=$((heap_fixed_kb * 8 / 7 + 1))
memory_kb() {
    if [ -n "$sanitized" ]; then
        awk '/^RssAnon:/ {print $2}' "/proc/$DAEMON_PID/status"
        return
    fi
    local answer="$W/heap.$DAEMON_PID"
    rm -f "$answer"
    : >"$answer.ask"
    for _ in $(seq 100); do
        [ -s "$answer" ] && break
        sleep 0.1
    done
    [ -s "$answer" ] && echo $(($(cat "$answer") / 1024))
}
PROBE_PAGE="/page2_2.html?c=1"
probe_memory() {
    local i kb least=""
    for i in 1 2 3 4 5 6 7 8; do
        fetch probe "$PROBE_PAGE" -b "$USER"
        if [ "$(status_of probe)" != "HTTP/1.1 200 OK" ] || ! whole "$W/probe.b"; then
            fail "memory probe: $PROBE_PAGE answered [$(status_of probe)], $(body_size probe) bytes" >&2
            return
        fi
    done
    for i in 1 2 3 4 5; do
        kb=$(memory_kb)
        if [ -z "$kb" ]; then
            fail "memory probe: the daemon did not tell its heap's bytes" >&2
            return
        fi
        if [ -z "$least" ] || [ "$kb" -lt "$least" ]; then least=$kb; fi
        sleep 0.2
    done
    echo "$least"
}

# fan_failed <name>: the enclosure details page fetched as <name> shows a
# fan in trouble (its status in red).
fan_failed() { sed -n '/Fan Summary/,/<\/table>/p' "$W/$1.b" | grep -q 'color="#FF0000"'; }

if [ -n "$sanitized" ]; then
    start_daemon || return
else
    start_daemon 888 env LD_PRELOAD="$HEAP_LIB" PYV2_TEST_HEAP_FILE="$W/heap" || return
fi
daemon_pid=$DAEMON_PID

# The warm-up, before the faults: both clients load every page, then the
# memory is measured; twice over, and the second measurement is the base.
for _ in 1 2; do
    client user "$USER" 1 &
    client admin "$ADMIN" 1
    wait $!
    base_kb=$(probe_memory)
done

client user "$USER" &
user_client=$!
client admin "$ADMIN" &
admin_client=$!

# The faults, in rounds of about a second. Each round posts one numbered
# event on each controller and starts or ends one fault, on each
# controller in turn. The first series' events carry no text: theirs is a
# port event numbered by its parameter byte (the number modulo 256), and
# its text file must hold them in the order posted. The controllers stamp
# the events with their own clock as they come (an event file takes no
# event older than its newest as new). The SES enclosure's
# fans fail and recover in turn, each change once the enclosure monitor
# logged the one before (its checks come every few seconds); the SAF-TE
# enclosure's fans, which the monitor does not watch, at will.
n=0
fan=0 fan_down=0 fan_failures=0 fan_recoveries=0
start=$(now_ms)
round=0
: >"$W/posted"
# requests_made: the clients' requests since the base, the probe's 8 of the
# final measurement included.
requests_made() { echo $(($(cat "$W/user.count") + $(cat "$W/admin.count") + 8)); }
# more_rounds: the run's seconds have not passed, or, without the sanitizer,
# the requests are still too few for the memory check and the test (bash's
# SECONDS, from its start) has run less than its seconds and 800 more.
more_rounds() {
    [ "$(since_ms "$start")" -lt $((run_seconds * 1000)) ] ||
        { [ -z "$sanitized" ] && [ "$SECONDS" -lt $((run_seconds + 800)) ] &&
            [ "$(requests_made)" -lt "$request_floor" ]; }
}
while more_rounds; do
    # Past the run's seconds (its requests still too few for the memory
    # check), no more events come: the event files stay as a run of its
    # seconds leaves them.
    extended=""
    [ "$(since_ms "$start")" -ge $((run_seconds * 1000)) ] && extended=1
    for index in 1 2 3; do
        [ -z "$extended" ] || break
        n=$((n + 1))
        if [ "$index" -eq 1 ]; then
            sim "event index=1 code=0x0023 param=$((n % 256))"
        else
            sim "event index=$index code=0x0019 severity=2 text=\"fault=$n\""
        fi
        echo "$index $n" >>"$W/posted"
    done
    victim=$((round % 3 + 1))
    case $((round % 8)) in
        0) sim "fault index=$victim errno=EBUSY count=40" ;;
        1) sim "fault index=$victim firmware-code=$([ "$victim" -eq 1 ] && echo 0x00C4 || echo 0x010C) count=6" ;;
        2) sim "set index=$victim present=0" ;;
        3) sim "set index=$victim present=1"
           sim "drive index=1 port=7 added=0"
           sim "drive index=2 port=6 status=2"
           sim "drive index=3 port=7 status=2" ;;
        4) sim "element index=2 enclosure=0 type=fan number=$((round / 8 % 2)) value=1" ;;
        5) sim "drive index=1 port=7 added=1"
           sim "drive index=2 port=6 status=255"
           sim "drive index=3 port=7 status=255"
           sim "fault index=$victim request=264 firmware-code=0x0101 count=4" ;;
        6) sim "element index=2 enclosure=0 type=fan number=0 value=0"
           sim "element index=2 enclosure=0 type=fan number=1 value=0" ;;
        7) sim "fault index=$victim errno=EBUSY count=10"
           sim "fault call=open index=$victim errno=EBUSY count=3" ;;
    esac
    # The fans, once the monitor has read an event, and so has taken the
    # baseline of the enclosures that it compares them with; in the
    # extension no fan changes (the monitor would post events).
    if [ -n "$extended" ] || ! grep -q ': Drive removed: fault=' "$FANS_TXT" 2>/dev/null; then
        :
    elif [ "$fan_down" -eq 0 ] && [ "$(fan_lines normal)" -ge "$fan_recoveries" ]; then
        fan=$((1 - fan)) fan_down=1 fan_failures=$((fan_failures + 1))
        sim "element index=3 enclosure=0 type=fan number=$fan fail=1 rpm=0 status=critical"
    elif [ "$fan_down" -eq 1 ] && [ "$(fan_lines error)" -ge "$fan_failures" ]; then
        fan_down=0 fan_recoveries=$((fan_recoveries + 1))
        sim "element index=3 enclosure=0 type=fan number=$fan fail=0 rpm=3000 status=ok"
    fi
    # Once, a drive of the first series' RAID 5 fails in place.
    [ "$round" -eq 12 ] && sim "fail-drive index=1 port=1"
    round=$((round + 1))
    sleep 0.8
done
touch "$W/stop"
wait "$user_client" "$admin_client"
sim "clear-faults"
for index in 1 2 3; do sim "set index=$index present=1"; done
echo "$n numbered events in $round rounds of $(($(since_ms "$start") / 1000)) s; requests: user $(cat "$W/user.count"), administrator $(cat "$W/admin.count")"

# Every request got a whole answer.
for name in user admin; do
    check "$name: requests made" test "$(cat "$W/$name.count")" -gt 0
    expect_eq "$name: requests without a whole answer" 0 "$(wc -l <"$W/$name.failures")"
    head -20 "$W/$name.failures"
done

# The daemon still runs and answers; the control file's lines were all taken.
check "the daemon still runs" kill -0 "$daemon_pid"
fetch after /page0.html?c=0 -b "$USER"
expect_eq "answers after the faults" "HTTP/1.1 200 OK" "$(status_of after)"
expect_not_in "every control line applied" "simulator control file" "$W/daemon.err"

# Each numbered event is in its controller's text event file once. The
# monitor gets the last ones within a few passes.
# numbers <index> <file>: the numbers of the events the file holds, oldest first.
numbers() {
    if [ "$1" -eq 1 ]; then
        grep -o ': Sector repair occurred: Port #[0-9]*$' "$2" | sed 's/.*#//' | tac
    else
        grep -o ': Drive removed: fault=[0-9]*$' "$2" | sed 's/.*=//' | sort -n
    fi
}
# posted <index>: what was posted to the controller, as numbers() gives it.
posted() {
    if [ "$1" -eq 1 ]; then
        awk '$1 == 1 {print $2 % 256}' "$W/posted"
    else
        awk -v i="$1" '$1 == i {print $2}' "$W/posted"
    fi
}
# all_logged <index> <file>: the file holds as many numbered events as were
# posted to the controller.
all_logged() { [ "$(numbers "$1" "$2" | wc -l)" -ge "$(wc -l <"$W/expected.$1")" ]; }
for entry in "1 L1A0000001" "2 M2B0000002" "3 S3C0000003"; do
    read -r index serial <<<"$entry"
    file=/var/log/wox_aen_$serial.txt
    posted "$index" >"$W/expected.$index"
    wait_until 30 "controller $index's numbered events" all_logged "$index" "$file"
    numbers "$index" "$file" >"$W/logged.$index"
    if cmp -s "$W/expected.$index" "$W/logged.$index"; then
        pass
    else
        fail "controller $index: the numbered events in $file differ from those posted" \
            "(posted $(wc -l <"$W/expected.$index"), logged $(wc -l <"$W/logged.$index"), twice:" \
            "$(uniq -d "$W/logged.$index" | head -5 | xargs), missing: $(comm -23 <(sort "$W/expected.$index") <(sort "$W/logged.$index") | head -5 | xargs))"
    fi
done
check_not "no event file of an empty name" test -e /var/log/wox_aen_.txt -o -e /var/log/wox_aen_.bin

# Each failure and recovery of a fan is logged once. A fan still failed
# recovers, as in the rounds, once its failure is logged: a recovery that
# came before the monitor's next check would hide both.
# fans_logged <error|normal> <n>: n lines or more say a fan failed or
# recovered.
fans_logged() { [ "$(fan_lines "$1")" -ge "$2" ]; }
if [ "$fan_down" -eq 1 ]; then
    wait_until 30 "the last fan failure logged" fans_logged error "$fan_failures"
    fan_recoveries=$((fan_recoveries + 1))
    sim "element index=3 enclosure=0 type=fan number=$fan fail=0 rpm=3000 status=ok"
fi
wait_until 30 "the last fan recovery logged" fans_logged normal "$fan_recoveries"
# Two more checks (every 9 passes) go by, and a pass that reads what they
# posted: nothing more is logged. The passes are counted in the simulator's
# journal, kept meanwhile only.
sim "journal file=$W/journal"
check "two more enclosure checks" wait_passes 19 90
sim "journal file="
echo "fans: $fan_failures failures, $fan_recoveries recoveries"
check "fans failed during the run" test "$fan_failures" -ge 2
expect_eq "fan failures and recoveries logged" "$fan_failures $fan_recoveries" "$(fan_lines error) $(fan_lines normal)"
for f in 0 1; do
    expect_eq "fan $f failures logged as recoveries" "$(fan_lines error $f)" "$(fan_lines normal $f)"
done

# The enclosure page shows a failed fan and a recovered one.
sim "element index=3 enclosure=0 type=fan number=0 fail=1 rpm=0 status=critical"
fetch fan_off "/page3_3.html?c=2&e=0" -b "$USER"
check "a failed fan shows" fan_failed fan_off
sim "element index=3 enclosure=0 type=fan number=0 fail=0 rpm=3000 status=ok"
fetch fan_on "/page3_3.html?c=2&e=0" -b "$USER"
check_not "a recovered fan shows" fan_failed fan_on

# The memory does not grow: measured again once the faults are undone, the
# bytes the daemon's allocations hold may have grown by 512 kB and 128
# bytes for each request made since the base (without a leak they changed
# by -296 to +136 kB in runs of 968 to 1128 requests, alone and beside
# other tests). A planted leak of 1 kB a page request grew them by 3711 kB
# in 3568 requests and failed this; a run on an idle machine makes 1000 to
# 3500 requests in its 50 seconds, a loaded one goes on until it has made
# 586 (request_floor, above), the least in which a kB a request passes the
# limit. A sanitizer build's allocator keeps freed memory a while, and
# apart by size: its resident size grew by 7 to 15 MB in runs without a
# leak, over its regions of every size and their shadow, so it may grow by
# a quarter and 1 MB, which catches only a gross leak (a leak of memory
# nothing refers to any more, the sanitizer reports at the end); its run is
# not made longer.
sim "drive index=1 port=7 added=1"
sim "drive index=2 port=6 status=255"
sim "drive index=3 port=7 status=255"
sim "element index=2 enclosure=0 type=fan number=0 value=0"
sim "element index=2 enclosure=0 type=fan number=1 value=0"
end_kb=$(probe_memory)
requests=$(requests_made)
if [ -n "$sanitized" ]; then
    what="anonymous resident size" limit=$((base_kb / 4 + 1024))
else
    what="bytes held" limit=$((heap_fixed_kb + requests / 8))
    check "$requests requests, at least the $request_floor in which a leak of 1 kB a request can pass the memory limit" \
        test "$requests" -ge "$request_floor"
fi
echo "memory ($what): $base_kb kB at the base, $end_kb kB at the end, after $requests requests: growth $((end_kb - base_kb)) kB, limit $limit kB"
if [ -n "$base_kb" ] && [ -n "$end_kb" ]; then
    check "memory ($what) grew from $base_kb kB to $end_kb kB in $requests requests (limit $limit kB)" \
        test $((end_kb - base_kb)) -le "$limit"
else
    fail "memory not measured: base [$base_kb], end [$end_kb]"
fi

expect_eq "ends on SIGTERM" "exit 15" "$(stop_daemon TERM)"
