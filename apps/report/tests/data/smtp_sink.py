#!/usr/bin/env python3
"""A real SMTP server (aiosmtpd) on a free loopback port, for the mail client's tests.

usage: smtp_sink.py OUTDIR [strict]
Prints its port on the first line, then keeps each message it is given as OUTDIR/message-N.eml, with
OUTDIR/envelope-N.txt: the HELO name, MAIL FROM, then one RCPT TO a line. A recipient whose address
begins with "reject" is refused with 550. With "strict" the server takes 7-bit mail only (aiosmtpd's
decode_data without SMTPUTF8): a message holding an 8-bit byte is refused with 500. Ends when OUTDIR/stop appears, or after 60 seconds.
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP

out = sys.argv[1]
count = 0


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 5.1.1 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        with open(os.path.join(out, "message-%d.eml" % count), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(out, "envelope-%d.txt" % count), "w") as f:
            lines = [session.host_name or "", envelope.mail_from] + list(envelope.rcpt_tos)
            f.write("".join(line + "\n" for line in lines))
        return "250 Message accepted for delivery"


async def main():
    loop = asyncio.get_running_loop()
    strict = len(sys.argv) > 2 and sys.argv[2] == "strict"
    server = await loop.create_server(lambda: SMTP(Handler(), hostname="sink.test", decode_data=strict),
                                      "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    for _ in range(1200):
        if os.path.exists(os.path.join(out, "stop")):
            break
        await asyncio.sleep(0.05)
    server.close()


asyncio.run(main())
