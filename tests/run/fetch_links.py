"""Serves ROOT over HTTP on 127.0.0.1 (a port of its own) and fetches each LINK given, which
begins with BASE (http://127.0.0.1:8000/...): prints each body on a line of its own, in order; exits 1 on
the first link that does not fetch the file."""

import functools
import http.server
import sys
import threading
import urllib.request

root, base, links = sys.argv[1], sys.argv[2], sys.argv[3:]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


handler = functools.partial(Quiet, directory=root)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]
prefix = base[: base.index("/", len("http://"))]  # http://127.0.0.1:8000
status = 0
for link in links:
    url = "http://127.0.0.1:%d" % port + link[len(prefix):]
    try:
        with urllib.request.urlopen(url) as response:
            print(response.read().decode("latin-1"))
    except Exception as error:  # noqa: BLE001 - any failure is the link's
        print("%s: %s" % (link, error))
        status = 1
        break
server.shutdown()
sys.exit(status)
