#!/usr/bin/env python3
"""A loopback stand-in for the achievement service, for the tests only.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once ready. Requests to
/dorequest.php dispatch on the form field "r". The test scripts faults through
POST /control (JSON) and reads every request received through GET /requests.
It stops by itself after --lifetime seconds.
"""
import argparse
import hashlib
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

USERS = {"alice": {"name": "Alice", "password": "secret", "token": "tok-alice-0123456789"}}


def make_png():
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0)
    rows = b"".join(b"\x00" + b"\xff\x80\x00\xff" * 2 for _ in range(2))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PNG = make_png()

state = {
    "scripted": {},     # r -> list of {"status", "body", "delay", "close"}
    "requests": [],     # every form received, with "v_ok" for signed ones
    "expired": False,
    "games": {},        # hash -> game id
    "sets": {},         # game id -> reply object
    "unlocks": {},      # game id -> list of achievement ids
    "image_hits": {},
    "progress": {},     # console id (text) -> list of [game id, achievements, unlocked, hardcore]
}
lock = threading.Lock()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def check_signature(form):
    r, u, o = form.get("r", ""), form.get("u", ""), form.get("o")
    if r == "awardachievement":
        a, h = form.get("a", ""), form.get("h", "")
        form["v_ok"] = form.get("v") == md5(a + u + h + ((a + o) if o else ""))
    elif r == "submitlbentry":
        i, s = form.get("i", ""), form.get("s", "")
        form["v_ok"] = form.get("v") == md5(i + u + s + (o or ""))


def reply_for(form):
    r = form.get("r", "")
    user = form.get("u", "").lower()
    account = USERS.get(user)
    if r == "login2":
        if not account:
            return 200, {"Success": False, "Error": "Invalid user/password combination.", "Code": "invalid_credentials"}
        if "p" in form:
            if form["p"] != account["password"]:
                return 401, {"Success": False, "Error": "Invalid user/password combination.",
                             "Code": "invalid_credentials"}
        elif form.get("t") != account["token"] or state["expired"]:
            return 401, {"Success": False, "Error": "The access token has expired. Please log in again.",
                         "Code": "expired_token"}
        return 200, {"Success": True, "User": account["name"], "Token": account["token"], "Score": 120,
                     "SoftcoreScore": 4, "Messages": 0, "AvatarUrl": ""}
    if r in ("gameinfolist",):
        ids = [int(x) for x in form.get("g", "").split(",") if x]
        return 200, {"Success": True, "Response": [
            {"ID": i, "Title": "Title %d" % i, "ImageIcon": "/Images/%06d.png" % i,
             "ImageUrl": "http://127.0.0.1:%d/Images/%06d.png" % (PORT, i)} for i in ids]}
    if r == "gameid":
        return 200, {"Success": True, "GameID": state["games"].get(form.get("m", ""), 0)}
    if not account or form.get("t") != account["token"] or state["expired"]:
        return 401, {"Success": False, "Error": "The access token has expired. Please log in again.",
                     "Code": "expired_token"}
    if r == "achievementsets":
        gid = state["games"].get(form.get("m", ""), int(form.get("g", "0") or 0))
        if gid not in state["sets"]:
            return 200, {"Success": True, "GameId": 0, "Title": "", "ConsoleId": 0, "ImageIconUrl": "", "Sets": []}
        return 200, state["sets"][gid]
    if r == "startsession":
        gid = int(form.get("g", "0"))
        return 200, {"Success": True, "HardcoreUnlocks": [{"ID": a, "When": 1700000000}
                                                          for a in state["unlocks"].get(gid, [])],
                     "Unlocks": [], "ServerNow": int(time.time())}
    if r == "ping":
        return 200, {"Success": True}
    if r == "awardachievement":
        a = form.get("a", "")
        if not form["v_ok"]:
            return 200, {"Success": False, "Error": "Invalid signature"}
        return 200, {"Success": True, "Score": 125, "SoftcoreScore": 4, "AchievementID": int(a),
                     "AchievementsRemaining": 1}
    if r == "submitlbentry":
        s = form.get("s", "")
        score = int(s or "0")
        return 200, {"Success": True, "Response": {
            "Score": score, "BestScore": max(score, 50), "RankInfo": {"Rank": 2, "NumEntries": "5"},
            "TopEntries": [{"User": "Bob", "Rank": 1, "Score": 500}, {"User": "Alice", "Rank": 2, "Score": score}]}}
    if r == "unlocks":
        gid = int(form.get("g", "0"))
        return 200, {"Success": True, "UserUnlocks": state["unlocks"].get(gid, []), "GameID": gid,
                     "HardcoreMode": form.get("h") == "1"}
    if r == "allprogress" and form.get("c", "") in state["progress"]:
        return 200, {"Success": True, "Response": {
            str(g): {"Achievements": n, "Unlocked": u, "UnlockedHardcore": h}
            for g, n, u, h in state["progress"][form["c"]]}}
    if r == "allprogress":
        return 200, {"Success": True, "Response": {
            str(g): {"Achievements": 3, "Unlocked": len(ids), "UnlockedHardcore": len(ids)}
            for g, ids in state["unlocks"].items()}}
    return 200, {"Success": False, "Error": "Unknown request"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/requests":
            with lock:
                self.send_body(200, json.dumps(state["requests"]))
            return
        if self.path.startswith("/Images/") or self.path.startswith("/Badge/"):
            with lock:
                state["image_hits"][self.path] = state["image_hits"].get(self.path, 0) + 1
            time.sleep(0.05)
            self.send_body(200, PNG, "image/png")
            return
        if self.path == "/hits":
            with lock:
                self.send_body(200, json.dumps(state["image_hits"]))
            return
        self.send_body(404, "not here", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode()
        if self.path == "/control":
            command = json.loads(raw)
            with lock:
                if command.get("clear"):
                    state["requests"].clear()
                    state["scripted"].clear()
                for key in ("expired",):
                    if key in command:
                        state[key] = command[key]
                for r, replies in command.get("script", {}).items():
                    state["scripted"].setdefault(r, []).extend(replies)
                state["games"].update(command.get("games", {}))
                state["progress"].update(command.get("progress", {}))
                for gid, reply in command.get("sets", {}).items():
                    state["sets"][int(gid)] = reply
                for gid, ids in command.get("unlocks", {}).items():
                    state["unlocks"][int(gid)] = ids
            self.send_body(200, "{}")
            return
        form = {k: v[0] for k, v in parse_qs(raw, keep_blank_values=True).items()}
        form["_agent"] = self.headers.get("User-Agent", "")
        form["_type"] = self.headers.get("Content-Type", "")
        check_signature(form)
        with lock:
            scripted = state["scripted"].get(form.get("r", ""), [])
            fault = scripted.pop(0) if scripted else None
        if fault and fault.get("pass"):  # a scripted turn answered normally
            fault = None
        if fault:
            with lock:
                state["requests"].append(form)
            if fault.get("delay"):
                time.sleep(fault["delay"])
            if fault.get("close"):
                self.close_connection = True
                self.wfile.flush()
                self.connection.shutdown(2)
                return
            self.send_body(fault.get("status", 200), fault.get("body", ""),
                           fault.get("type", "application/json"))
            return
        with lock:
            status, body = reply_for(form)
            state["requests"].append(form)
        self.send_body(status, json.dumps(body))


PORT = 0


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up (time-outs, refused TLS) are part of the tests


def main():
    global PORT
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    PORT = server.server_address[1]
    print("PORT %d" % PORT, flush=True)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
