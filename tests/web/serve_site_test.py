#!/usr/bin/env python3
"""The site server of scripts/web.sh: files and a folder's index.html are
served, no folder is ever listed, nothing outside the folder is reached."""
import os
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import serve_site  # noqa: E402


class ServeSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.outside = tempfile.TemporaryDirectory()
        cls.site = os.path.join(cls.outside.name, "site")
        os.makedirs(os.path.join(cls.site, "data"))
        os.makedirs(os.path.join(cls.site, "page"))
        for name, text in [("index.html", "<p>show</p>"), ("data/vestrel.y2k", "ZLV!"),
                           ("page/index.html", "<p>page</p>")]:
            with open(os.path.join(cls.site, name), "w") as f:
                f.write(text)
        with open(os.path.join(cls.outside.name, "secret.txt"), "w") as f:
            f.write("not for the web")
        cls.server = serve_site.make_server(cls.site, 0)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.outside.cleanup()

    def get(self, path):
        try:
            with urllib.request.urlopen(self.url + path) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def test_files_and_index_pages_are_served(self):
        for path, body in [("/", "<p>show</p>"), ("/index.html", "<p>show</p>"),
                           ("/data/vestrel.y2k", "ZLV!"), ("/page/", "<p>page</p>")]:
            self.assertEqual(self.get(path), (200, body), path)

    def test_no_folder_is_listed(self):
        for path in ["/data/", "/data", "/data/?C=M", "/missing/", "/missing.js"]:
            status, body = self.get(path)
            self.assertIn(status, (301, 404), path)
            self.assertNotIn("vestrel.y2k", body, path)
            self.assertNotIn("Directory listing", body, path)

    def test_nothing_outside_the_folder(self):
        for path in ["/../secret.txt", "/%2e%2e/secret.txt", "/data/../../secret.txt"]:
            status, body = self.get(path)
            self.assertNotIn("not for the web", body, path)


class Arguments(unittest.TestCase):
    def test_a_bad_port_is_refused(self):
        for port in ["0", "65536", "99999", "x", "-1", ""]:
            self.assertEqual(serve_site.main(["serve_site.py", port, "."]), 2, port)


if __name__ == "__main__":
    unittest.main()
