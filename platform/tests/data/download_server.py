#!/usr/bin/env python3
"""A small HTTP server on loopback for the download tests: serves the files of one folder whole and in
the misbehaving ways a real server or network shows. Prints its port on the first line of standard output.

    download_server.py FOLDER

    /files/NAME       the file, with Content-Length
    /nolength/NAME    the file without Content-Length (the body ends with the connection)
    /slow/NAME        the file in 4 KiB pieces, 50 ms apart, with Content-Length
    /stall/NAME       half the file, then nothing for a minute
    /cut/NAME         Content-Length of the whole file, half of it sent, then the connection closed
    /status/CODE      an answer with that status and a short body
    /redirect/NAME    302 to /files/NAME
    /silent           the request read, no answer for a minute
    /trickle          a body without Content-Length, one byte every 50 ms, for a minute
    /endless          a body without Content-Length that never ends (64 KiB pieces while the client reads)
"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def file(self, name):
        path = os.path.join(self.server.folder, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def head(self, status, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
        self.end_headers()

    def do_GET(self):
        parts = self.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        try:
            if kind == "files":
                data = self.file(arg)
                self.head(200, len(data))
                self.wfile.write(data)
            elif kind == "nolength":
                data = self.file(arg)
                self.close_connection = True
                self.head(200)
                self.wfile.write(data)
            elif kind == "slow":
                data = self.file(arg)
                self.head(200, len(data))
                for i in range(0, len(data), 4096):
                    self.wfile.write(data[i:i + 4096])
                    self.wfile.flush()
                    time.sleep(0.05)
            elif kind == "stall":
                data = self.file(arg)
                self.head(200, len(data))
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                time.sleep(60)
            elif kind == "cut":
                data = self.file(arg)
                self.close_connection = True
                self.head(200, len(data))
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
            elif kind == "status":
                body = b"status page\n"
                self.head(int(arg), len(body))
                self.wfile.write(body)
            elif kind == "redirect":
                self.send_response(302)
                self.send_header("Location", "/files/" + arg)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "silent":
                time.sleep(60)
            elif kind == "trickle":
                self.close_connection = True
                self.head(200)
                for _ in range(1200):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.05)
            elif kind == "endless":
                self.close_connection = True
                self.head(200)
                piece = b"y" * 65536
                while True:
                    self.wfile.write(piece)
            else:
                self.head(404, 0)
        except FileNotFoundError:
            self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = sys.argv[1]
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
