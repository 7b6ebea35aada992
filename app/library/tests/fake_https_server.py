#!/usr/bin/env python3
"""Scripted HTTPS server for the library's network tests (loopback only).

Usage: fake_https_server.py DIR
DIR holds cert.pem and key.pem. The server writes its port to DIR/port, reads its
script from DIR/routes.json on every request and appends one JSON line per request to
DIR/requests.log. routes.json: {"generation": n, "routes": {"/path": [reply, ...]}}
where a reply is {"status": 200, "body": "text" | "body64": "...", "delay": s,
"headers": {...}}; the n-th request to a path gets the n-th reply (the last repeats).
Counters restart when the generation changes. Unknown paths get 404.
"""
import base64, json, os, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

folder = sys.argv[1]
lock = threading.Lock()
counts = {}
generation = [None]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        with lock:
            with open(os.path.join(folder, "requests.log"), "a") as log:
                log.write(json.dumps({"path": parts.path, "query": parts.query,
                                      "agent": self.headers.get("User-Agent", "")}) + "\n")
            try:
                with open(os.path.join(folder, "routes.json")) as f:
                    script = json.load(f)
            except Exception:
                script = {"generation": 0, "routes": {}}
            if script.get("generation") != generation[0]:
                generation[0] = script.get("generation")
                counts.clear()
            replies = script.get("routes", {}).get(parts.path)
            n = counts.get(parts.path, 0)
            counts[parts.path] = n + 1
        reply = replies[min(n, len(replies) - 1)] if replies else {"status": 404, "body": ""}
        if reply.get("delay"):
            time.sleep(reply["delay"])
        body = base64.b64decode(reply["body64"]) if "body64" in reply else reply.get("body", "").encode()
        try:
            self.send_response(reply.get("status", 200))
            for k, v in reply.get("headers", {}).items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except Exception:
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
parent = os.getppid()


def watch_parent():
    # Ends with the test program, even when it dies without cleaning up.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


threading.Thread(target=watch_parent, daemon=True).start()
server.serve_forever()
