#!/usr/bin/env python3
"""A client station written apart from the console's own codec.

It connects to a running console's client link, takes a slot with "ClientID" and reads frames until
the initial data is complete and its own "ClientID" has come back. Every body is read with Python's
plistlib and an unarchiver of its own, and printed as one JSON document:

  {"messages": [{"Command": ..., "Value": ..., ...}, ...],   every message after the greeting
   "greeting": [...],                                        the slot names of "ClientNames"
   "echo_identical": true}                                   the echo carried the bytes sent

Values in JSON: strings, numbers, booleans, lists and string-keyed objects as they are; data as
{"$data": base64}, dates as {"$date_ms": milliseconds since 2001-01-01}, ordered sets as
{"$orderedSet": [...]}, integer-keyed dictionaries as {"$numberKeys": {"<key>": value}}, chat lines
as {"$class": "ChatMessage", "sender", "recipient", "message", "messageType", "date"}.
"""

import argparse
import base64
import json
import plistlib
import socket
import struct
import sys

TAG = 123
MAX_BODY = 16 * 1024 * 1024


def archive(root):
    """An NSKeyedArchiver archive of a dictionary of strings, integers and booleans."""
    objects = ["$null"]

    def add(value):
        objects.append(value)
        return plistlib.UID(len(objects) - 1)

    top = {}
    objects.append(top)
    keys = [add(k) for k in root]
    values = [add(v) for v in root.values()]
    top["NS.keys"] = keys
    top["NS.objects"] = values
    top["$class"] = add({"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]})
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": plistlib.UID(1)}, "$objects": objects},
                          fmt=plistlib.FMT_BINARY, sort_keys=False)


def unarchive(body):
    """The root object of a keyed archive, as JSON-ready Python values."""
    plist = plistlib.loads(body)
    if plist.get("$archiver") != "NSKeyedArchiver":
        raise ValueError("not a keyed archive")
    objects = plist["$objects"]

    def resolve(ref, depth=0):
        if depth > 64:
            raise ValueError("too deep")
        value = objects[ref.data] if isinstance(ref, plistlib.UID) else ref
        if isinstance(ref, plistlib.UID) and ref.data == 0:
            return None
        if isinstance(value, dict) and "$class" in value:
            classname = objects[value["$class"].data]["$classname"]
            if classname in ("NSDictionary", "NSMutableDictionary"):
                keys = [resolve(k, depth + 1) for k in value["NS.keys"]]
                items = [resolve(v, depth + 1) for v in value["NS.objects"]]
                if keys and all(isinstance(k, int) and not isinstance(k, bool) for k in keys):
                    return {"$numberKeys": {str(k): v for k, v in zip(keys, items)}}
                return dict(zip(keys, items))
            if classname in ("NSArray", "NSMutableArray"):
                return [resolve(v, depth + 1) for v in value["NS.objects"]]
            if classname in ("NSOrderedSet", "NSMutableOrderedSet"):
                members = []
                i = 0
                while "NS.object.%d" % i in value:
                    members.append(resolve(value["NS.object.%d" % i], depth + 1))
                    i += 1
                return {"$orderedSet": members}
            if classname == "NSDate":
                return {"$date_ms": round(value["NS.time"] * 1000)}
            if classname in ("NSMutableString", "NSString"):
                return value["NS.string"]
            if classname in ("NSData", "NSMutableData"):
                return {"$data": base64.b64encode(value["NS.data"]).decode()}
            if classname == "ChatMessage":
                line = {"$class": "ChatMessage"}
                for key in ("sender", "recipient", "message", "messageType", "date"):
                    line[key] = resolve(value.get(key, plistlib.UID(0)), depth + 1)
                return line
            raise ValueError("unexpected class " + classname)
        if isinstance(value, bytes):
            return {"$data": base64.b64encode(value).decode()}
        return value

    return resolve(plist["$top"]["root"])


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("the console closed the connection")
        data += chunk
    return data


def read_frame(sock):
    _tag, length = struct.unpack("<ii", read_exactly(sock, 8))
    if length <= 0 or length > MAX_BODY:
        raise ValueError("bad body length %d" % length)
    return read_exactly(sock, length)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=57576)
    parser.add_argument("--source", default="", help="local address to connect from")
    parser.add_argument("--slot", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=30.0)
    args = parser.parse_args()

    sock = socket.create_connection((args.host, args.port), timeout=args.timeout,
                                    source_address=(args.source, 0) if args.source else None)
    greeting = unarchive(read_frame(sock))
    if greeting.get("Command") != "ClientNames":
        raise ValueError("the first message is not the greeting")
    sent = archive({"Command": "ClientID", "Value": args.slot, "WantsToStream": False})
    sock.sendall(struct.pack("<ii", TAG, len(sent)) + sent)

    messages = []
    echo = None
    complete = False
    while echo is None or not complete:
        body = read_frame(sock)
        message = unarchive(body)
        if message.get("Command") == "ClientID":
            echo = body
        else:
            messages.append(message)
            if message.get("Command") == "InitialDataReady" and message.get("Value") is True:
                complete = True
    sock.close()
    json.dump({"greeting": greeting.get("Value"), "messages": messages, "echo_identical": echo == sent},
              sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
