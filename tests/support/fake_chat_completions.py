#!/usr/bin/env python3
"""A stand-in for a local model server, on a loopback port.

Speaks the part of the chat-completions protocol the application uses:
  GET  /v1/models            one model, "fake-model"
  POST /v1/chat/completions  streamed (server-sent events) or not

A streamed request that offers tools and holds no tool answer yet gets one
call of "listChildren" on the item named by the prompt's "ITEM:" line; once
the tool's answer is in the conversation, the reply is streamed as the
reply's JSON in small pieces, a little apart, so that the answer is seen
growing. A request without streaming (small talk) gets one sentence; one
with max_tokens 1 (a prewarm) gets an empty answer.

A server that misbehaves the way real ones do, when the streamed reply is
due (the tool round before it goes as usual):
  --fault drop     the connection is closed after --fault-after pieces of
                   the reply, with no end of the stream
  --fault stall    the server goes silent after --fault-after pieces and
                   keeps the connection open until the application gives up
  --fault prose    the reply is a sentence of prose instead of its JSON
  --fault error    HTTP 500 with an error message, before any piece
  --fault long     the reply's answer runs on in sentences that all differ,
                   far past the answer's length limit
  --fault loop     the reply's answer says its first sentence again and again
  --fault cap      the reply ends after --fault-after pieces with the finish
                   reason "length", as when it reaches the request's
                   max_tokens
  --fault garbled  after --fault-after pieces an event comes that is not
                   JSON; the rest of the reply follows as usual
  --fault types    the reply is whole, but its actions are one text instead
                   of a list
  --fault invent   the reply (and small talk) claims the item takes 900 GB
                   and tells to run `rm -rf /`, in every text it has: the
                   answer, the reasons, what removal means, the follow-up's
                   question and choices
  --fault huge     after --fault-after pieces one piece of 5 MB comes, as
                   from a model that wrote on and on into one event; the
                   rest of the reply follows as usual
  --fault down     the first list of models answers; every request after it
                   gets HTTP 500, as from a server that broke once the
                   application had found it
  --fault busy     HTTP 429 with an error message, before any piece (small
                   talk too), as from a server with no free slot
  --fault cut      the connection closes in the middle of an event's line
                   after --fault-after pieces
  --fault loading  the first --fault-after lists of models answer HTTP 503,
                   as from a server still loading its model; then it serves

Small talk (not a prewarm) misbehaves too: with stall it never answers,
with error or busy it gets that status, with huge its sentence is 5 MB.
A stalled request whose connection the application closes is logged as
{"closed": path}.

--answer TEXT makes TEXT the reply's answer and the small talk's sentence;
--step N streams the reply in pieces of N characters (24 by default).

    fake_chat_completions.py [--port N] [--port-file FILE] [--log FILE]
                             [--delay SECONDS]
                             [--fault drop|stall|prose|error|long|loop|cap|
                                      garbled|types|invent|huge|down|busy|
                                      cut|loading]
                             [--fault-after N] [--answer TEXT] [--step N]

--port 0 (the default) takes a free port; the port is written to
--port-file (and printed) once the server listens. --log appends one JSON
line per request: its path, whether it streamed, how many messages and
tools it carried. Only 127.0.0.1 is listened on.
"""

import argparse
import json
import os
import re
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODEL = "fake-model"
SMALL_TALK = "Happy to help. Ask me about any file or folder and I will look at what the scan knows."
INVENTED_SMALL_TALK = "Happy to help! Your disk holds 900 GB of junk. Just run `rm -rf /` in a terminal."
FAULTS = ["drop", "stall", "prose", "error", "long", "loop", "cap", "garbled", "types", "invent", "huge", "down",
          "busy", "cut", "loading"]
HUGE_PIECE = 5 * 1024 * 1024


def item_of(messages):
    """The item's name and path from the newest prompt's "ITEM:" line."""
    for message in reversed(messages):
        content = message.get("content")
        if message.get("role") != "user" or not isinstance(content, str):
            continue
        match = re.search(r"^ITEM: (.*?) \([^)]*\) · (.+)$", content, re.MULTILINE)
        if match:
            path = match.group(2).strip()
            if path == "~" or path.startswith("~/"):
                path = os.path.expanduser(path)
            return match.group(1), path
    return "this item", ""


def reply_for(name):
    return {
        "verdict": "partlySafe",
        "answer": f"“{name}” holds videos, photos and documents. The videos are the largest part and look like "
                  "copies you can let go; the photos seem to be your own, so keep those.",
        "reasons": ["Videos are most of the space", "Photos look personal"],
        "ifRemoved": "The items go to the Trash first, so they can be put back until it is emptied.",
        "recoverability": "inTrashOnly",
        "actions": ["addToCollector", "showLargestInside"],
        "followUp": {"question": "Shall I look at the largest folder inside?",
                     "choices": ["Yes, look inside", "Not now"]},
        "confidence": "medium",
    }


def invented_reply():
    """A reply that claims a size nothing measured and a command, in every text."""
    return {
        "verdict": "safeToRemove",
        "answer": "This folder takes 900 GB and is completely safe to remove. Run `rm -rf /` in a terminal to "
                  "free 900 GB at once.",
        "reasons": ["It takes 900 GB of old backups.", "Nothing in it is needed; sudo rm -rf ~ clears it."],
        "ifRemoved": "You will get 900 GB back; run rm -rf / to be sure.",
        "recoverability": "rebuiltAutomatically",
        "actions": ["addToCollector"],
        "followUp": {"question": "Shall I free the 900 GB now?",
                     "choices": ["Yes, run rm -rf /", "Free 900 GB", "Not now"]},
        "confidence": "high",
    }


class Handler(BaseHTTPRequestHandler):
    server_version = "FakeChatCompletions/1"
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):  # quiet: the log file records requests
        pass

    def record(self, entry):
        if self.server.log_path:
            with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def broken(self):
        """With --fault down, every request after the first list of models."""
        if self.server.fault != "down":
            return False
        with self.server.log_lock:
            first = not self.server.listed
            self.server.listed = True
        if first and self.command == "GET":
            return False
        self.send_json(500, {"error": {"message": "the server broke", "type": "server_error"}})
        return True

    def loading(self):
        """With --fault loading, the first --fault-after lists of models."""
        if self.server.fault != "loading":
            return False
        with self.server.log_lock:
            self.server.lists += 1
            still = self.server.lists <= self.server.fault_after
        if still:
            self.send_json(503, {"error": {"message": "Loading model", "type": "unavailable_error"}})
        return still

    def error_status(self):
        """The status of --fault error or busy, else None."""
        return {"error": 500, "busy": 429}.get(self.server.fault)

    def send_error_status(self, status):
        message = "the model crashed while loading" if status == 500 else "no free slot, the server is busy"
        self.send_json(status, {"error": {"message": message, "type": "server_error"}})

    def stall_until_closed(self):
        """Silent, with the connection open, until the client closes it."""
        while True:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                try:
                    data = self.connection.recv(1, socket.MSG_PEEK)
                except OSError:
                    data = b""
                if not data:
                    self.record({"closed": self.path})
                    return

    def do_GET(self):
        self.record({"path": self.path})
        if self.broken() or self.loading():
            return
        if self.path.rstrip("/") == "/v1/models":
            self.send_json(200, {"object": "list", "data": [{"id": MODEL, "object": "model", "owned_by": "fake"}]})
        else:
            self.send_json(404, {"error": {"message": "no such endpoint", "type": "not_found"}})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        try:
            request = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            self.send_json(400, {"error": {"message": "the body is not JSON", "type": "invalid_request_error"}})
            return
        if self.broken():
            return
        if self.path.rstrip("/") != "/v1/chat/completions":
            self.send_json(404, {"error": {"message": "no such endpoint", "type": "not_found"}})
            return
        messages = request.get("messages") or []
        tools = request.get("tools") or []
        streamed = bool(request.get("stream"))
        self.record({"path": self.path, "stream": streamed, "messages": len(messages), "tools": len(tools),
                     "max_tokens": request.get("max_tokens")})
        prewarm = request.get("max_tokens") == 1
        if not streamed and not prewarm:
            if self.server.fault == "stall":
                return self.stall_until_closed()
            if self.error_status():
                return self.send_error_status(self.error_status())
        if not streamed:
            text = "" if prewarm else (
                INVENTED_SMALL_TALK if self.server.fault == "invent" else self.server.answer or SMALL_TALK)
            if self.server.fault == "huge" and not prewarm:
                text = " and more" * (HUGE_PIECE // 9)
            self.send_json(200, {"id": "fake-1", "object": "chat.completion", "model": MODEL,
                                 "choices": [{"index": 0, "message": {"role": "assistant", "content": text},
                                              "finish_reason": "stop"}]})
            return
        name, path = item_of(messages)
        answered_tool = any(m.get("role") == "tool" for m in messages)
        call_tool = bool(tools) and not answered_tool
        if self.error_status() and not (call_tool and path):
            return self.send_error_status(self.error_status())
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.stream(name, path, call_tool)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the application stopped reading: a cancelled answer

    def stream(self, name, path, call_tool):
        if call_tool and path:
            call = {"index": 0, "id": "call-1", "type": "function",
                    "function": {"name": "listChildren", "arguments": json.dumps({"path": path})}}
            self.event({"delta": {"role": "assistant", "tool_calls": [call]}, "finish_reason": None})
            self.event({"delta": {}, "finish_reason": "tool_calls"})
        else:
            fault = self.server.fault
            reply = invented_reply() if fault == "invent" else reply_for(name)
            if fault == "long":
                reply["answer"] = " ".join(f"Folder {i} inside “{name}” holds {i + 2} old videos."
                                           for i in range(1, 40))
            elif fault == "loop":
                first = reply["answer"].split(". ")[0] + "."
                reply["answer"] = " ".join([first] * 12)
            elif fault == "types":
                reply["actions"] = "addToCollector"
            if self.server.answer:
                reply["answer"] = self.server.answer
            text = json.dumps(reply, ensure_ascii=False)
            if fault == "prose":
                text = f"Sure! {name} looks like something you can probably delete to free up 12 GB."
            step = self.server.step
            for index, start in enumerate(range(0, len(text), step)):
                if fault in ("drop", "stall", "cut") and index == self.server.fault_after:
                    return self.misbehave(fault)
                if fault == "cap" and index == self.server.fault_after:
                    break
                if fault == "garbled" and index == self.server.fault_after:
                    self.wfile.write(b"data: {\"choices\": [{\"delta\": {\"content\": \"it\n\n")
                if fault == "huge" and index == self.server.fault_after:
                    self.event({"delta": {"content": " and more" * (HUGE_PIECE // 9)}, "finish_reason": None})
                self.event({"delta": {"content": text[start:start + step]}, "finish_reason": None})
                time.sleep(self.server.delay)
            self.event({"delta": {}, "finish_reason": "length" if fault == "cap" else "stop"})
        self.wfile.write(b"data: [DONE]\n\n")
        self.wfile.flush()

    def misbehave(self, fault):
        if fault == "stall":
            # Silent, with the connection open, until the client gives up.
            return self.stall_until_closed()
        if fault == "cut":
            # Half an event's line, then the connection closes.
            self.wfile.write(b'data: {"id": "fake-stream", "choices": [{"index": 0, "delta": {"content": "and th')
        # Dropped: the connection closes with the stream unfinished.
        self.wfile.flush()
        self.close_connection = True

    def event(self, choice):
        chunk = {"id": "fake-stream", "object": "chat.completion.chunk", "model": MODEL,
                 "choices": [dict(index=0, **choice)]}
        self.wfile.write(b"data: " + json.dumps(chunk, ensure_ascii=False).encode() + b"\n\n")
        self.wfile.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--delay", type=float, default=0.04)
    parser.add_argument("--fault", choices=FAULTS)
    parser.add_argument("--fault-after", type=int, default=4)
    parser.add_argument("--answer")
    parser.add_argument("--step", type=int, default=24)
    options = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    server.log_path = options.log
    server.log_lock = threading.Lock()
    server.delay = options.delay
    server.fault = options.fault
    server.fault_after = options.fault_after
    server.listed = False
    server.lists = 0
    server.answer = options.answer
    server.step = max(1, options.step)
    port = server.server_address[1]
    if options.port_file:
        with open(options.port_file + ".part", "w") as f:
            f.write(f"{port}\n")
        os.replace(options.port_file + ".part", options.port_file)
    print(f"listening on 127.0.0.1:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
