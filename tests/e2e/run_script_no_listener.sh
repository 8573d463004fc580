# make run's script (scripts/run-daemon.sh) when the daemon it started runs
# but never listens (in Logger mode the monitor runs alone): 30 seconds by
# the clock after the start the script ends that daemon and fails, saying
# so, with the daemon's own output; it records no pid and leaves nothing
# running.
here=$(dirname "$E2E_LIB")
export PYV2_RUN_DIR="$W/run"
mkdir -p "$PYV2_RUN_DIR"
printf 'Logger 1\nHelp %s\n' "$W/help" | write_config
# The running processes of the daemon program.
daemons() {
    local p
    for p in /proc/[0-9]*; do
        if [ "$(readlink -f "$p/exe" 2>/dev/null)" == "$(readlink -f "$E2E_DAEMON")" ]; then echo "${p#/proc/}"; fi
    done
}

began=$(now_ms)
timeout 120 bash "$here/../../scripts/run-daemon.sh" "$E2E_DAEMON" start >"$W/start.out" 2>&1
status=$?
took=$(since_ms "$began")
timing "the start that gave up" "$took"
cat "$W/start.out"
expect_eq "the start fails by itself (120 s would be the test's time-out)" 1 "$status"
expect_in "it says why" "the daemon did not listen on port 888 within 30 seconds; its output:" "$W/start.out"
check "it gave up after its 30 seconds, not after $took ms" test "$took" -ge 30000 -a "$took" -lt 60000
check "the daemon ran meanwhile (its monitor stored events)" test -s /var/log/wox_aen_M2B0000002.txt
check_not "no pid file" test -e "$PYV2_RUN_DIR/pyv2d.pid"
for _ in $(seq 200); do
    [ -z "$(daemons)" ] && break
    sleep 0.1
done
expect_eq "the daemon it started is ended" "" "$(daemons)"
