#!/usr/bin/python3
"""Loopback HTTPS servers for the web tests: https_server.py DIR.

Serves DIR/pages over TLS on 127.0.0.1 twice: once with DIR/trusted.pem (a
server certificate of the test CA in DIR/ca.der) and once with
DIR/untrusted.pem (signed by a CA no one trusts). Writes the two ports to
DIR/ports ("trusted untrusted") once both listen, then serves until killed.
"""
import functools
import http.server
import os
import ssl
import sys
import threading

folder = sys.argv[1]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(cert):
    handler = functools.partial(Quiet, directory=os.path.join(folder, "pages"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


servers = [serve("trusted.pem"), serve("untrusted.pem")]
ports = " ".join(str(s.server_address[1]) for s in servers)
with open(os.path.join(folder, "ports.tmp"), "w") as f:
    f.write(ports + "\n")
os.replace(os.path.join(folder, "ports.tmp"), os.path.join(folder, "ports"))
threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
for t in threads:
    t.start()
for t in threads:
    t.join()
