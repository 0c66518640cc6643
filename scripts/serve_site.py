#!/usr/bin/env python3
"""Serves the web build's site folder over HTTP on 127.0.0.1 only.

A folder is served by its index.html; one without is not found: no folder
is ever listed. Usage: serve_site.py PORT FOLDER
"""
import functools
import http.server
import sys


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """The standard file handler, without its directory listings."""

    def list_directory(self, path):
        self.send_error(404, "Not found")
        return None


def make_server(folder, port):
    """A threading server for `folder` on 127.0.0.1 and `port` (0: any free one)."""
    handler = functools.partial(SiteHandler, directory=folder)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main(argv):
    if len(argv) != 3 or not argv[1].isdigit() or not 1 <= int(argv[1]) <= 65535:
        print("usage: serve_site.py PORT FOLDER (PORT from 1 to 65535)", file=sys.stderr)
        return 2
    try:
        server = make_server(argv[2], int(argv[1]))
    except OSError as e:
        print(f"serve_site: cannot serve on 127.0.0.1:{argv[1]}: {e.strerror}", file=sys.stderr)
        return 1
    with server:
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
