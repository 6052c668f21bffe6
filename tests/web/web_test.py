#!/usr/bin/python3
"""The album's web page in headless Chromium, driven through WebDriver.

Serves the built page on 127.0.0.1 and checks it against the desktop build: the title page and
song pages equal the headless desktop screenshots outside the oscilloscope box; a hot-spot click,
Page Down and the number keys act as on the desktop (read back through the page's test hooks);
the mixer inside the page renders what `tarvik render` renders; a data file that the server does
not have leaves its picture out, with no dialog.

usage: web_test.py --site DIR --native BUILD_DIR --album ALBUM_DIR [unittest options]
"""
import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
import zlib

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "web"))
import serve  # noqa: E402

ARGS = None
WIDTH, HEIGHT = 640, 480
# The oscilloscope's 150 points move in columns 0..149 between rows 22 and 85.
SCOPE_BOX = (0, 16, 150, 92)  # left, top, right, bottom (exclusive)
SONG_HOTSPOT = 130            # mask value of the third song button (page 2, a long text)
RENDER_FRAMES = 5 * 8192


def read_png(path):
    """RGB rows of an 8-bit RGB PNG as one bytes object."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), "expected 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = row[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prev = row
    return b"".join(rows)


def differences_outside_scope(rgba, rgb):
    """Pixels that differ between the canvas (RGBA) and a screenshot (RGB), outside the scope box."""
    left, top, right, bottom = SCOPE_BOX
    differ = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if left <= x < right and top <= y < bottom:
                continue
            i = y * WIDTH + x
            if rgba[4 * i:4 * i + 3] != rgb[3 * i:3 * i + 3]:
                differ.append((x, y))
    return differ


class DesktopShots:
    """Headless desktop runs of the same album, for the pictures the page must show."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.tinvale = os.path.join(ARGS.native, "tinvale")

    def run(self, name, script, shots, without=()):
        album = os.path.join(self.workdir, name)
        shutil.copytree(os.path.join(ARGS.album, "data"), os.path.join(album, "data"))
        for f in without:
            os.remove(os.path.join(album, "data", f))
        with open(os.path.join(album, "input.script"), "w") as f:
            f.write(script)
        options = []
        for ms, shot in shots:
            options += ["--shot", "%d:%s" % (ms, os.path.join(album, shot))]
        subprocess.run([self.tinvale, "-C", album, "--headless", "--seconds", "4",
                        "--script", "input.script"] + options,
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        return {shot: read_png(os.path.join(album, shot)) for _, shot in shots}


class Page:
    """One Chromium session on the served page."""

    def __init__(self, url, profile):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  "--autoplay-policy=user-gesture-required", "--window-size=900,700",
                  "--user-data-dir=" + profile):
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(60)
        self.driver.get(url)

    def close(self):
        self.driver.quit()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, what, condition, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError("timed out waiting for " + what)

    def wait_title(self):
        return self.wait_for("the title page", lambda: self.js("return window.tinvaleTitleMs || 0"), 60)

    def canvas(self):
        data = self.js("""
            const c = document.getElementById('canvas');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            return [c.width, c.height, btoa(s)];""")
        assert data[0] == WIDTH and data[1] == HEIGHT, data[:2]
        return base64.b64decode(data[2])

    def state(self):
        names = ("playlist_pos", "player_state", "fade", "page", "scroll", "running")
        values = self.js("""
            const p = Module._malloc(24);
            Module._tinvale_test_state(p);
            const v = Array.from(Module.HEAP32.subarray(p >> 2, (p >> 2) + 6));
            Module._free(p);
            return v;""")
        return dict(zip(names, values))

    def start(self):
        self.driver.find_element("id", "start").click()
        self.wait_for("the main loop", lambda: self.state()["running"] == 1)

    def click_framebuffer(self, x, y):
        """A left click at framebuffer pixel (x, y), as real pointer input."""
        box = self.js("const r = document.getElementById('canvas').getBoundingClientRect();"
                      "return [r.left, r.top, r.width, r.height];")
        px = int(box[0] + (x + 0.5) * box[2] / WIDTH)
        py = int(box[1] + (y + 0.5) * box[3] / HEIGHT)
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(px, py).click()
        actions.perform()

    def key(self, key):
        ActionChains(self.driver).send_keys(key).perform()


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="tarvik-web-test-")
        cls.server, cls.url = serve.serve(ARGS.site)
        cls.page = Page(cls.url + "index.html", os.path.join(cls.workdir, "profile"))
        hotspots = {}
        with open(os.path.join(ARGS.album, "hotspots.txt")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    mask, x, y = line.split()[:3]
                    hotspots[int(mask)] = (int(x), int(y))
        cls.hotspot = hotspots[SONG_HOTSPOT]
        x, y = cls.hotspot
        cls.shots = DesktopShots(cls.workdir).run(
            "desktop", "500 click %d %d\n1500 key PageDown\n" % (x, y),
            [(300, "title.png"), (1200, "song.png"), (2500, "song_down.png")])

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.server.shutdown()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def assert_picture(self, expected, what):
        differ = differences_outside_scope(self.page.canvas(), expected)
        self.assertEqual(differ[:5], [], "%s: %d pixels differ from the desktop" % (what, len(differ)))

    def test_1_title_page_equals_desktop(self):
        ms = self.page.wait_title()
        print("page load to title page: %.0f ms" % ms, file=sys.stderr)
        self.assert_picture(self.shots["title.png"], "title page")
        state = self.page.state()
        self.assertEqual((state["page"], state["running"]), (100, 0))
        self.assertTrue(self.page.driver.find_element("id", "start").is_displayed())
        console = [entry["message"] for entry in self.page.driver.get_log("browser")]
        self.assertTrue(any("STARTING..." in m for m in console), "the log is not on the console")
        self.assertTrue(any("MAIN: screenX = 640" in m for m in console), "the log is not on the console")

    def test_2_click_and_page_down(self):
        self.page.wait_title()
        self.page.start()
        self.assertFalse(self.page.driver.find_element("id", "start").is_displayed())
        self.page.click_framebuffer(*self.hotspot)
        self.page.wait_for("the song page", lambda: self.page.state()["page"] == SONG_HOTSPOT - 128)
        self.assertEqual(self.page.state()["scroll"], 0)
        self.assert_picture(self.shots["song.png"], "song page")
        self.page.key(Keys.PAGE_DOWN)
        self.page.wait_for("the scroll", lambda: self.page.state()["scroll"] > 0)
        self.assert_picture(self.shots["song_down.png"], "song page after Page Down")
        # A tap whose press and release reach the page in one task, within one display frame,
        # still counts: every input event runs a pass of the album's loop as it arrives.
        self.page.js("""
            for (const type of ['keydown', 'keyup'])
                window.dispatchEvent(new KeyboardEvent(type, {code: 'PageUp', key: 'PageUp', keyCode: 33}));""")
        self.page.wait_for("the quick Page Up", lambda: self.page.state()["scroll"] == 0, 5)

    def test_3_number_keys_change_the_module(self):
        self.page.wait_title()
        if not self.page.state()["running"]:
            self.page.start()
        self.page.wait_for("the first module", lambda: self.page.state()["player_state"] == 2)
        for key in "254361":
            entry = int(key) - 1
            self.page.key(key)
            self.page.wait_for("module %s" % key, lambda: (
                self.page.state()["playlist_pos"] == entry and self.page.state()["player_state"] == 2), 15)
        before = self.page.state()["playlist_pos"]
        self.page.key("7")  # names no module: nothing changes
        time.sleep(0.3)
        state = self.page.state()
        self.assertEqual((state["playlist_pos"], state["fade"]), (before, 0))

    def test_4_render_hook_equals_tarvik_render(self):
        self.page.wait_title()
        tarvik = os.path.join(ARGS.native, "tarvik")
        for name in ("music1.mdsq", "music2.mdsq"):  # raw samples; Vorbis samples
            with self.subTest(module=name):
                raw = os.path.join(self.workdir, name + ".raw")
                subprocess.run([tarvik, "render", os.path.join(ARGS.album, "data", name), "-o", raw,
                                "--max-seconds", "1"], check=True, timeout=60)
                with open(raw, "rb") as f:
                    expected = f.read()[:RENDER_FRAMES * 4]
                self.assertEqual(len(expected), RENDER_FRAMES * 4)
                got = base64.b64decode(self.page.js("""
                    const path = 'data/' + arguments[0], frames = arguments[1];
                    const n = Module.lengthBytesUTF8(path) + 1, p = Module._malloc(n);
                    Module.stringToUTF8(path, p, n);
                    const out = Module._tinvale_test_render(p, frames);
                    Module._free(p);
                    if (!out) return '';
                    const d = Module.HEAPU8.subarray(out, out + frames * 4);
                    let s = '';
                    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
                    return btoa(s);""", name, RENDER_FRAMES))
                self.assertEqual(len(got), len(expected))
                first = next((i for i in range(len(got)) if got[i] != expected[i]), None)
                self.assertIsNone(first, "first differing byte at %s" % first)
                self.assertNotEqual(expected.count(0), len(expected), "the render is silent")


    def test_5_escape_ends_the_album(self):
        self.page.wait_title()
        if not self.page.state()["running"]:
            self.page.start()
        self.page.key(Keys.ESCAPE)
        self.page.wait_for("the end", lambda: self.page.state()["running"] == 0)
        self.assertTrue(self.page.driver.find_element("id", "ended").is_displayed())
        console = [entry["message"] for entry in self.page.driver.get_log("browser")]
        self.assertTrue(any("BYE !" in m for m in console), "no closing banner on the console")


class MissingDataTest(unittest.TestCase):
    """A picture the server does not have: the album shows the rest, as the desktop does."""

    MISSING = "fg_color.jpg"

    def test_missing_picture_is_left_out(self):
        workdir = tempfile.mkdtemp(prefix="tarvik-web-test-")
        server, url = serve.serve(ARGS.site, missing=["/data/" + self.MISSING])
        page = Page(url + "index.html", os.path.join(workdir, "profile"))
        try:
            shots = DesktopShots(workdir)
            without = shots.run("without", "", [(300, "title.png")], without=[self.MISSING])["title.png"]
            full = shots.run("full", "", [(300, "title.png")])["title.png"]
            page.wait_title()
            with self.assertRaises(NoAlertPresentException):
                page.driver.switch_to.alert.text
            canvas = page.canvas()
            differ = differences_outside_scope(canvas, without)
            self.assertEqual(differ[:5], [], "%d pixels differ from the desktop" % len(differ))
            self.assertNotEqual(differences_outside_scope(canvas, full), [], "the picture was not left out")
            self.assertFalse(page.js("return document.getElementById('loading').offsetParent !== null"))
        finally:
            page.close()
            server.shutdown()
            shutil.rmtree(workdir, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--album", required=True)
    ARGS, rest = parser.parse_known_args()
    warnings.simplefilter("ignore", ResourceWarning)  # the WebDriver client's sockets
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
