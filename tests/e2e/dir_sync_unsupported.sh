# A file system that refuses to sync a directory as not supported (fsync of
# the directory failing with EINVAL, as some network and FUSE file systems
# answer; a preloaded library makes it fail so): the first start keeps its
# certificate and listens, and a settings change is stored and answered as
# made. The same refusal with EIO, a failing disk, still leaves a change
# not saved and a first start without a certificate.
source "$(dirname "$E2E_LIB")/actions.bash"
SHIM=$(dirname "$E2E_REAPER")/e2e_refuse_dir_sync.so
CONF=/etc/pyv2/pyv2.conf
PEM=/etc/pyv2/pyv2.pem
ADMIN="WOXUSER=$ADMIN_COOKIE_PYV2"
REFUSED="$W/refused"
check "the preload library is built" test -f "$SHIM"

# refusing <errno>: in REFUSING, the command that runs the daemon with each
# fsync of a directory failing with that errno, noted in $REFUSED. The
# sanitizer runtime of a sanitizer build refuses to start behind a library
# preloaded before it unless told not to check.
refusing() {
    REFUSING=(env LD_PRELOAD="$SHIM" PYV2_TEST_DIR_FSYNC_ERRNO="$1" PYV2_TEST_DIR_FSYNC_LOG="$REFUSED"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
}
# refusals: how many syncs of /etc/pyv2 were refused so far.
refusals() { if [ -e "$REFUSED" ]; then grep -cx /etc/pyv2 "$REFUSED"; else echo 0; fi; }
# The certificate the daemon serves, and the one in the file.
served_fingerprint() {
    openssl s_client -connect 127.0.0.1:888 </dev/null 2>/dev/null |
        openssl x509 -noout -fingerprint -sha256 2>/dev/null
}
file_fingerprint() { openssl x509 -in "$PEM" -noout -fingerprint -sha256 2>/dev/null; }

# Not supported: a first start, no certificate yet.
check "no certificate before" test ! -e "$PEM"
refusing EINVAL
start_daemon 888 "${REFUSING[@]}" || return
check "the syncs of /etc/pyv2 were refused" test "$(refusals)" -gt 0
check "the certificate is kept" test -s "$PEM"
kept=$(file_fingerprint)
check "the certificate file holds a certificate" test -n "$kept"
expect_eq "the certificate served is the file's" "$kept" "$(served_fingerprint)"

before=$(refusals)
fetch refresh "/page4.html?Refresh=3&c=0" -b "$ADMIN"
expect_eq "the change is answered as made" "Minutes between automatic page refresh set to 3" \
    "$(message_of refresh)"
check "the change's directory sync was refused" test "$(refusals)" -gt "$before"
check "the file holds it" grep -qx "Refresh 3" "$CONF"
fetch page "/page4.html?c=0" -b "$ADMIN"
expect_in "the page shows it" '<option value="3" selected>' "$W/page.b"
expect_eq "ends on SIGTERM" "exit 15" "$(stop_daemon TERM)"

# A failing disk: the kept certificate is loaded (nothing written), and a
# change is not saved.
refusing EIO
start_daemon 888 "${REFUSING[@]}" || return
expect_eq "the next start serves the kept certificate" "$kept" "$(served_fingerprint)"
cp "$CONF" "$W/conf.before"
before=$(refusals)
fetch refresh "/page4.html?Refresh=7&c=0" -b "$ADMIN"
expect_eq "the change is answered as not saved" \
    "Failed to save the configuration file : Page refresh time unchanged" "$(message_of refresh)"
check "the change's directory sync was refused" test "$(refusals)" -gt "$before"
check "the file is as it was" cmp -s "$W/conf.before" "$CONF"
fetch page "/page4.html?c=0" -b "$ADMIN"
expect_in "the page shows the old value" '<option value="3" selected>' "$W/page.b"
expect_eq "ends on SIGTERM" "exit 15" "$(stop_daemon TERM)"

# A failing disk at a first start: no certificate is kept, and the start
# fails as when the certificate cannot be written.
rm -f "$PEM"
launch_daemon "${REFUSING[@]}"
expect_eq "first start on a failing disk: status" "exit 7" "$(daemon_status)"
expect_eq "first start on a failing disk: message" \
    "(0x0C:0x0003): Failed to create SSL context: Input/output error" "$(cat "$W/daemon.out")"
expect_eq "nothing left but the configuration file" "pyv2.conf" "$(ls -A /etc/pyv2)"
