"""What the kernel shows of the daemon's ends of the test's connections, so
that a client script waits for a sign that the daemon has taken them rather
than for a while.

A connection the daemon has not accepted yet waits in its listen queue with
no socket of its own (its inode in /proc/net/tcp is 0, in state SYN_RECV or
ESTABLISHED); once accepted it has one, and once closed by the daemon its
end is no longer in either state.
"""
import socket
import struct
import time


def _address(field):
    """An address:port field of /proc/net/tcp as (address, port)."""
    address, port = field.split(":")
    return socket.inet_ntoa(struct.pack("<I", int(address, 16))), int(port, 16)


def accepted(sockets, port=888):
    """Whether the daemon on the port has accepted every one of the
    connected sockets (or has closed it already)."""
    clients = set()
    for s in sockets:
        try:
            clients.add(s.getsockname())
        except OSError:
            pass
    with open("/proc/net/tcp") as table:
        rows = [row.split() for row in table.readlines()[1:]]
    for row in rows:
        local, remote, state, inode = _address(row[1]), _address(row[2]), row[3], row[9]
        if local[1] == port and remote in clients and state in ("01", "03") and inode == "0":
            return False
    return True


def wait_accepted(sockets, seconds=30.0, port=888):
    """Waits until accepted(sockets) holds, looked at every 20 ms, the
    seconds at most; whether it does."""
    end = time.monotonic() + seconds
    while not accepted(sockets, port):
        if time.monotonic() > end:
            return False
        time.sleep(0.02)
    return True
