# Failed logins slow their address down: after five wrong passwords in a
# row, each further one makes the address wait (1 s, then 2 s, ...) before
# its next password is checked; what it posts meanwhile is answered as a
# wrong password of its level, unchecked and unlogged. Other addresses are
# not slowed, and a successful login clears the count. Logins that must
# fall inside a wait are sent one right after the other on connections
# made beforehand, and the whole run must end within the wait (timed from
# the client's side).
start_daemon || return
source "$(dirname "$E2E_LIB")/actions.bash"
wrong='whopwd=a&thepwd=wrong'
right='whopwd=a&thepwd=pyv2'
user='whopwd=u&thepwd=pyv2'
invalid_admin='(0x0C:0x0010): Invalid Administrator password entered'
invalid_user='(0x0C:0x000F): Invalid User password entered'

# logins <name> <address> <form>...: the logins in a row from the address,
# each on a connection of its own; all the connections are made, their TLS
# handshakes done, before the first login is sent, so that each login
# follows the answer to the one before at once, also on a busy machine.
# The n-th one's head and page in $W/<name>_<n>.h and .b; when the first
# was sent and the last answered (as now_ms gives them) in $started and
# $ended.
logins() {
    local name=$1 address=$2 times
    shift 2
    times=$(/usr/bin/python3 - "$W/$name" "$address" "$@" <<'PY'
import socket, ssl, sys, time
out, address, forms = sys.argv[1], sys.argv[2], sys.argv[3:]
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
tls.check_hostname = False
tls.verify_mode = ssl.CERT_NONE
connections = []
for _ in forms:
    s = socket.create_connection(("127.0.0.1", 888), timeout=30, source_address=(address, 0))
    connections.append(tls.wrap_socket(s))
started = time.time()
for n, (c, form) in enumerate(zip(connections, forms), 1):
    c.sendall(("POST /login.html HTTP/1.1\r\nHost: 127.0.0.1:888\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: %d\r\n\r\n%s" % (len(form), form)).encode())
    answer = b""
    while True:
        try:
            piece = c.recv(65536)
        except (OSError, ssl.SSLError):
            break
        if not piece:
            break
        answer += piece
    c.close()
    head, _, body = answer.partition(b"\r\n\r\n")
    open("%s_%d.h" % (out, n), "wb").write(head + b"\r\n\r\n")
    open("%s_%d.b" % (out, n), "wb").write(body)
print(int(started * 1000), int(time.time() * 1000))
PY
)
    read -r started ended <<<"$times"
}
# until_ms <time> <ms>: sleeps until ms milliseconds after time.
until_ms() { while [ "$(since_ms "$1")" -lt "$2" ]; do sleep 0.05; done; }

# A burst of twenty wrong passwords at once is slowed down: six are
# checked and logged, the sixth starting a wait of a second (one or two
# more when the burst lasts past the first waits); all are answered alike.
before=$(log_count)
burst_start=$(now_ms)
curl -sk --no-progress-meter --max-time 30 --parallel --parallel-max 10 --data "$wrong" -o "$W/burst_#1.b" \
    "$BASE/login.html?n=[1-20]"
burst_ms=$(since_ms "$burst_start")
timing "the burst" "$burst_ms"
for n in $(seq 20); do
    expect_in "burst answer $n" "$invalid_admin" "$W/burst_$n.b"
done
logged=$(($(log_count) - before))
# Six, and one more for each wait that ended within the burst: 1 s after
# the sixth, 2 s after the seventh, ...
most=6
for waited in 1000 3000 7000 15000 31000; do [ "$burst_ms" -gt "$waited" ] && most=$((most + 1)); done
check "six to $most of the burst logged, not $logged (the burst took $burst_ms ms)" \
    test "$logged" -ge 6 -a "$logged" -le "$most"
expect_eq "the burst's lines are failures" "$logged" "$(grep -c 'Failed attempt at Administrator login' /var/log/kq_mgmt.log)"

# Another address logs in at once.
logins other 127.0.0.10 "$right"
expect_in "another address logs in at once" "Administrator now logged in" "$W/other_1.b"

# The first steps of the wait, from an address of its own: five failures
# are free, the sixth makes it wait a second, during which the right
# password is refused, unchecked and unlogged; after it a password is
# checked again, and a seventh failure makes the address wait two seconds,
# during which logins of either level are refused as wrong passwords of
# that level. A success then clears the count. On a machine too busy to
# send two logins within a wait, the steps are tried again from another
# address, up to six in all (returns 2 before any check).
wait_steps() {
    local from=$1 lines first_end seventh_start seventh_end
    lines=$(log_count)
    logins free "$from" "$wrong" "$wrong" "$wrong" "$wrong" "$wrong"
    logins first "$from" "$wrong" "$right"
    first_end=$ended
    echo "from $from: the first wait's two logins in $((ended - started)) ms"
    [ "$((ended - started))" -lt 1000 ] || return 2
    expect_eq "six failures logged" "$((lines + 6))" "$(log_count)"
    expect_in "right password inside the wait" "$invalid_admin" "$W/first_2.b"
    expect_eq "right password inside the wait sets no cookie" "" "$(header_of first_2 Set-Cookie)"

    until_ms "$first_end" 1100
    logins seventh "$from" "$wrong" "$right" "$user"
    seventh_end=$ended
    echo "from $from: the second wait's three logins in $((ended - started)) ms"
    [ "$((ended - started))" -lt 2000 ] || return 2
    expect_in "wrong password after the wait" "$invalid_admin" "$W/seventh_1.b"
    expect_in "right password inside the second wait" "$invalid_admin" "$W/seventh_2.b"
    expect_in "user's right password inside the second wait" "$invalid_user" "$W/seventh_3.b"
    expect_eq "the wrong password after the wait logged, nothing inside the second wait" \
        "$((lines + 7))" "$(log_count)"

    until_ms "$seventh_end" 2100
    logins after "$from" "$right"
    expect_in "right password after the wait" "Administrator now logged in" "$W/after_1.b"
    expect_eq "right password after the wait is logged" "$((lines + 8))" "$(log_count)"

    # The success cleared the count: five more wrong passwords are all
    # checked, and the right one right after them logs in.
    logins cleared "$from" "$wrong" "$wrong" "$wrong" "$wrong" "$wrong" "$right"
    expect_eq "five failures after a success are logged" "$((lines + 14))" "$(log_count)"
    expect_in "right password after five failures" "Administrator now logged in" "$W/cleared_6.b"
}
for from in 127.0.0.11 127.0.0.12 127.0.0.13 127.0.0.14 127.0.0.15 127.0.0.16 none; do
    if [ "$from" == none ]; then
        fail "the machine was too busy to send two logins within a wait, six times"
        break
    fi
    wait_steps "$from"
    [ $? -eq 2 ] || break
    echo "too busy to time the waits from $from; again from another address"
done
