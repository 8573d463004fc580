"""A real SMTP server for the mail sender's tests, on a loopback port of its own.

Prints the port it listens on, then serves until it is terminated. Every mail
received is written to OUT/mail-N.eml (the message as delivered) and
OUT/mail-N.env ("from <address>", "rcpt <address>" lines and "peer_port N");
every AUTH attempt adds "<mechanism> <login hex> <password hex> <ok|refused>"
to OUT/auth.log.

Faults, as a mail server may show them: --fail STAGE:REPLY:COUNT answers the
first COUNT greetings, RCPT commands or ends of DATA (STAGE greeting, rcpt or
data) with the reply code REPLY, or drops the connection there (REPLY drop);
--greylist answers 451 to the end of DATA on each message's first try (a
message known by its text after the headers); --greeting-delay SECONDS
greets that late; --stall SECONDS holds the whole server up that long at the
first RCPT; --data-delay SECONDS answers the end of DATA that late (the
message is written at once, as a server that has taken it and is still
checking it). Each fault served adds "<stage> <reply>" to OUT/faults.log.

AUTH: --auth-last ends the EHLO answer with the AUTH line ("250 AUTH ..."),
--auth-required refuses MAIL with 530 until AUTH has succeeded.
"""
import argparse
import asyncio
import os
import socket
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

REPLIES = {
    "451": "451 4.3.0 Try again later",
    "550": "550 5.1.1 No such user",
    "554": "554 5.3.2 No service here",
    # Control characters and a text longer than a log line takes.
    "554-hostile": "554 5.7.1 \x1b[2J\tNo\x7f " + "x" * 300,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--refuse", action="append", default=[])
    ap.add_argument("--exclude", action="append", default=[], help="an AUTH mechanism not offered")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--fail", action="append", default=[], help="STAGE:REPLY:COUNT")
    ap.add_argument("--greylist", action="store_true")
    ap.add_argument("--greeting-delay", type=float, default=0)
    ap.add_argument("--stall", type=float, default=0)
    ap.add_argument("--data-delay", type=float, default=0)
    ap.add_argument("--auth-last", action="store_true")
    ap.add_argument("--auth-required", action="store_true")
    args = ap.parse_args()

    count = [0]
    # By stage: [reply, faults still to serve].
    faults = {}
    for f in args.fail:
        stage, reply, times = f.split(":")
        faults[stage] = [reply, int(times)]
    greylisted = set()
    stalls = [1 if args.stall else 0]

    def note_fault(stage, reply):
        with open(os.path.join(args.out, "faults.log"), "a") as f:
            f.write("%s %s\n" % (stage, reply))

    # The fault to serve at a stage now, or None.
    def fault_at(stage):
        fault = faults.get(stage)
        if fault is None or fault[1] == 0:
            return None
        fault[1] -= 1
        note_fault(stage, fault[0])
        return fault[0]

    # The reply of a fault, or None after dropping the connection.
    def serve(server, reply):
        if reply == "drop":
            server.transport.close()
            return None
        return REPLIES[reply]

    def record_auth(mechanism, login, password, ok):
        with open(os.path.join(args.out, "auth.log"), "a") as f:
            f.write("%s %s %s %s\n" % (mechanism, login.hex(), password.hex(), "ok" if ok else "refused"))

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        ok = auth_data.login == args.user.encode() and auth_data.password == args.password.encode()
        record_auth(mechanism, auth_data.login, auth_data.password, ok)
        return AuthResult(success=ok, handled=False)

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if stalls[0]:
                stalls[0] = 0
                note_fault("rcpt", "stall")
                time.sleep(args.stall)
            fault = fault_at("rcpt")
            if fault is not None:
                return serve(server, fault) or "250 OK"
            if address in args.refuse:
                return "550 5.1.1 No such user"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            fault = fault_at("data")
            if fault is not None:
                return serve(server, fault) or "250 OK"
            text = envelope.original_content.split(b"\r\n\r\n", 1)[-1]
            if args.greylist and text not in greylisted:
                greylisted.add(text)
                note_fault("data", "greylist")
                return REPLIES["451"]
            count[0] += 1
            base = os.path.join(args.out, "mail-%d" % count[0])
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content)
            with open(base + ".env", "w") as f:
                f.write("from %s\n" % envelope.mail_from)
                for r in envelope.rcpt_tos:
                    f.write("rcpt %s\n" % r)
                f.write("peer_port %d\n" % session.peer[1])
            if args.data_delay:
                await asyncio.sleep(args.data_delay)
                note_fault("data", "delayed")
            return "250 Message accepted for delivery"

        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname
            if not args.auth_last:
                return responses
            # The AUTH line last, in place of "250 HELP".
            auth = [r for r in responses if r.startswith("250-AUTH ")]
            rest = [r for r in responses if not r.startswith("250-AUTH ") and r != "250 HELP"]
            return rest + ["250 " + a[4:] for a in auth]

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen(16)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    class Peer(SMTP):
        greeted = False

        async def push(self, status):
            if not self.greeted:
                self.greeted = True
                if args.greeting_delay:
                    await asyncio.sleep(args.greeting_delay)
                fault = fault_at("greeting")
                if fault is not None:
                    reply = serve(self, fault)
                    if reply is not None:
                        await super().push(reply)
                        self.transport.close()
                    return
            await super().push(status)

    def factory():
        return Peer(Handler(), hostname="peer.test", authenticator=authenticator,
                    auth_require_tls=False, auth_required=args.auth_required,
                    auth_exclude_mechanism=args.exclude)

    server = loop.run_until_complete(loop.create_server(factory, sock=sock, ssl=context))
    print(sock.getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
