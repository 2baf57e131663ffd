#!/usr/bin/env python3
"""A misbehaving mail server on a free loopback port, for the mail client's failure tests.

usage: scripted_smtp.py OUTDIR MODE
Prints its port on the first line, serves one connection, and writes everything the client sent to
OUTDIR/received. Modes:
  bad-greeting   greets with "554 no service here" and reads what follows
  silent         says nothing at all
  multiline      greets over three lines, then answers HELO and QUIT
  slow-helo      greets, then answers HELO only after three seconds
  close-on-helo  greets, then closes the connection when HELO comes
Ends when OUTDIR/stop appears, the client closes, or after 30 seconds.
"""
import os
import socket
import sys
import time

out, mode = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(30)
conn, _ = listener.accept()
conn.settimeout(0.05)
received = b""
start = time.time()


def read_line():
    """Reads until a line end arrives; None when the client closed or the test ended."""
    global received
    while time.time() - start < 30 and not os.path.exists(os.path.join(out, "stop")):
        if b"\r\n" in received[read_line.at:]:
            end = received.index(b"\r\n", read_line.at) + 2
            line = received[read_line.at:end]
            read_line.at = end
            return line
        try:
            data = conn.recv(4096)
        except socket.timeout:
            continue
        if not data:
            return None
        received += data
        with open(os.path.join(out, "received"), "wb") as f:
            f.write(received)
    return None


read_line.at = 0

if mode == "bad-greeting":
    conn.sendall(b"554 no service here\r\n")
    while read_line() is not None:
        conn.sendall(b"221 bye\r\n")
elif mode == "silent":
    read_line()
elif mode == "multiline":
    conn.sendall(b"220-scripted.test first line\r\n220-second line\r\n220 ready\r\n")
    while (line := read_line()) is not None:
        conn.sendall(b"221 bye\r\n" if line.startswith(b"QUIT") else b"250 scripted.test\r\n")
elif mode == "slow-helo":
    conn.sendall(b"220 ready\r\n")
    read_line()
    time.sleep(3)
    conn.sendall(b"250 too late\r\n")
    while read_line() is not None:
        pass
elif mode == "close-on-helo":
    conn.sendall(b"220 ready\r\n")
    read_line()
conn.close()
