"""aiosmtpd handler for tests: stores every accepted message verbatim.

Start (preferred, fixed host name, optional AUTH):
    /usr/bin/python3 smtp_store.py 127.0.0.1 12525 OUTDIR [USER:PASS]
Start (aiosmtpd's own command line; no AUTH, host name from socket.getfqdn()):
    PYTHONPATH=DIR_OF_THIS_FILE /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:12525 -c smtp_store.Store OUTDIR
Each message -> OUTDIR/NNNNNN.json (envelope) then OUTDIR/NNNNNN.eml (raw bytes, CRLF, dot-unstuffed).
The .eml appears last (atomic rename), so a test may poll for *.eml.
A recipient whose address starts with "reject" (case-insensitive) gets 550 at RCPT TO.
"""
import itertools
import json
import os


class Store:
    def __init__(self, outdir, reject_prefix="reject"):
        self.outdir = outdir
        self.reject_prefix = reject_prefix.lower()
        os.makedirs(outdir, exist_ok=True)
        self.counter = itertools.count(1)

    @classmethod
    def from_cli(cls, parser, *args):  # aiosmtpd passes CLASSARGS only to from_cli()
        return cls(*args)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith(self.reject_prefix):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        base = os.path.join(self.outdir, "%06d" % next(self.counter))
        with open(base + ".json", "w") as f:
            json.dump({"helo": session.host_name, "mail_from": envelope.mail_from,
                       "rcpt_tos": envelope.rcpt_tos, "peer": list(session.peer)[:2]}, f)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 2.0.0 Ok: queued as %s" % os.path.basename(base)


if __name__ == "__main__":
    # With USER:PASS, AUTH PLAIN/LOGIN (no TLS) is offered and required before MAIL FROM (else 530).
    import asyncio
    import sys
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    host, port, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    cred = sys.argv[4].encode().split(b":", 1) if len(sys.argv) > 4 else None

    def check(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and [data.login, data.password] == cred
        return AuthResult(success=ok, handled=False)

    kw = {"hostname": "smtp.test"}
    if cred:
        kw.update(authenticator=check, auth_require_tls=False, auth_required=True)
    handler = Store(outdir)

    async def serve():
        srv = await asyncio.get_running_loop().create_server(lambda: SMTP(handler, **kw), host, port)
        await srv.serve_forever()

    asyncio.run(serve())
