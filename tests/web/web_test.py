#!/usr/bin/python3
"""The album's web page in headless Chromium, driven through WebDriver.

Serves the built page on 127.0.0.1 and checks it against the desktop build: the title page and
song pages equal the headless desktop screenshots outside the oscilloscope box; a hot-spot click,
Page Down and the number keys act as on the desktop (read back through the page's test hooks),
Escape does not end the album, and the log stays off the console; the mixer inside the page
renders what `tarvik render` renders; a data file that the server does not have leaves its
picture out, with no dialog. On emulated phones (touch, portrait and landscape) and a desktop:
the picture fits the viewport (in portrait the full width, the words and the controls below it),
a tap and a swipe act as a click and the wheel, the words are text with a #song=N link, the title
names the song playing, the page's controls (play/pause, next, previous, the song list, Space)
and the media controls act on the album; the sound plays on across stalls of the page's thread,
falls back without AudioWorklet, and its absence is said plainly; the first visit sends each
file once, within 1 MB; a page loaded once opens and plays with the server gone, and still does
after an update whose download failed. An album of its own published with `tarvik publish --web`
installs, plays and works offline under its own title and cache.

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

    def __init__(self, url, profile, device=None, before_load=None):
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
        if device:
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": device["width"], "height": device["height"],
                "deviceScaleFactor": device["dpr"], "mobile": device["touch"]})
            if device["touch"]:
                self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                            {"enabled": True, "maxTouchPoints": 5})
        if before_load:
            self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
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

    def framebuffer_to_page(self, x, y):
        """The page position (CSS pixels) of the middle of framebuffer pixel (x, y)."""
        box = self.js("const r = document.getElementById('canvas').getBoundingClientRect();"
                      "return [r.left, r.top, r.width, r.height];")
        return box[0] + (x + 0.5) * box[2] / WIDTH, box[1] + (y + 0.5) * box[3] / HEIGHT

    def touch(self, points):
        """One finger through the DevTools protocol: down at the first page position, moving
        through the others, up at the last."""
        def event(kind, pos):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": pos[0], "y": pos[1]}]})
        event("touchStart", points[0])
        for pos in points[1:]:
            event("touchMove", pos)
        event("touchEnd", points[-1])

    def console(self):
        return [entry["message"] for entry in self.driver.get_log("browser")]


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
        # The log stays in the page's log.txt; the console gets none of its lines.
        log = self.page.js("return new TextDecoder().decode(Module.FS.readFile('log.txt'))")
        console = self.page.console()
        for line in ("STARTING...", "MAIN: screenX = 640"):
            self.assertIn(line, log)
            self.assertEqual([m for m in console if line in m], [], "the log is on the console")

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


    def test_5_escape_is_harmless(self):
        # Escape stays with the browser: the album plays on and still takes its keys.
        self.page.wait_title()
        if not self.page.state()["running"]:
            self.page.start()
        self.page.wait_for("a module", lambda: self.page.state()["player_state"] == 2, 15)
        self.page.key(Keys.ESCAPE)
        time.sleep(0.5)
        self.assertEqual(self.page.state()["running"], 1, "Escape ended the album")
        self.assertFalse(self.page.driver.find_element("id", "ended").is_displayed())
        entry = (self.page.state()["playlist_pos"] + 1) % 6
        self.page.key(str(entry + 1))
        self.page.wait_for("module %d after Escape" % (entry + 1), lambda: (
            self.page.state()["playlist_pos"] == entry and self.page.state()["player_state"] == 2), 15)


def module_title(path):
    """The name a module file's header opens with, after the file's marker line."""
    with open(path, "rb") as f:
        data = f.read()
    header = data[data.index(b"END\x00") + 4:][:20]
    return header.split(b"\x00")[0].decode("latin-1").strip()


class DeviceTest(unittest.TestCase):
    """The page on a phone-sized touch screen and on a desktop: it fits, a tap or click on a song
    button and a swipe or wheel on the text act as on the desktop, and the words, the title, the
    link and the media controls follow the album."""

    DEVICES = [
        {"name": "phone", "width": 390, "height": 844, "dpr": 3, "touch": True},
        {"name": "phone landscape", "width": 844, "height": 390, "dpr": 3, "touch": True},
        {"name": "desktop", "width": 1280, "height": 800, "dpr": 1, "touch": False},
    ]

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="tarvik-web-test-")
        cls.server, cls.url = serve.serve(ARGS.site)
        hotspots = {}
        with open(os.path.join(ARGS.album, "hotspots.txt")) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    mask, x, y = line.split()[:3]
                    hotspots[int(mask)] = (int(x), int(y))
        cls.hotspots = hotspots

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def open(self, device, fragment="", before_load=None):
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.workdir)
        page = Page(self.url + "index.html" + fragment, profile, device, before_load)
        self.addCleanup(page.close)
        page.wait_title()
        return page

    def tap(self, page, device, x, y):
        """A tap (touch) or click (mouse) at framebuffer pixel (x, y)."""
        if device["touch"]:
            page.touch([page.framebuffer_to_page(x, y)])
        else:
            page.click_framebuffer(x, y)

    def start(self, page, device):
        if device["touch"]:
            r = page.js("const r = document.getElementById('start').getBoundingClientRect();"
                        "return [r.left + r.width / 2, r.top + r.height / 2];")
            page.touch([r])
            page.wait_for("the main loop", lambda: page.state()["running"] == 1)
        else:
            page.start()

    def rects(self, page):
        """Boxes (left, top, width, height) of the picture, the words, the controls and each
        control, and the viewport's size."""
        return page.js("""
            const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
            const get = (id) => box(document.getElementById(id));
            return {canvas: get('canvas'), words: get('words'), controls: get('controls'),
                    buttons: Array.from(document.querySelectorAll('#controls button')).map(
                        (b) => [b.getAttribute('aria-label')].concat(box(b))),
                    viewport: [innerWidth, innerHeight],
                    wordsSize: parseFloat(getComputedStyle(document.getElementById('words')).fontSize)};""")

    def assert_layout(self, page, device):
        """Landscape and desktop: the picture as large as fits, centred, the controls beside it.
        Portrait: the picture the full width at the top, the words below it at a readable size,
        the controls under them. Every control at least 44 CSS pixels, with a label."""
        r = self.rects(page)
        left, top, w, h = r["canvas"]
        vw, vh = r["viewport"]
        self.assertEqual((vw, vh), (device["width"], device["height"]))
        self.assertTrue(left >= 0 and top >= 0 and left + w <= vw + 0.5 and top + h <= vh + 0.5, r)
        self.assertAlmostEqual(w / h, WIDTH / HEIGHT, places=2)
        self.assertEqual(len(r["buttons"]), 4, r)
        for label, bl, bt, bw, bh in r["buttons"]:
            self.assertTrue(label, "a control without a label")
            self.assertGreaterEqual(min(bw, bh), 44, "%s is %.0f x %.0f" % (label, bw, bh))
            self.assertTrue(bl >= 0 and bt >= 0 and bl + bw <= vw + 0.5 and bt + bh <= vh + 0.5, (label, r))
        if vh > vw:
            self.assertEqual((left, top), (0, 0), r)
            self.assertAlmostEqual(w, vw, delta=0.5)
            wl, wt, ww, wh = r["words"]
            self.assertGreaterEqual(wt, top + h - 0.5, "the words are not below the picture")
            self.assertGreater(wh, vh / 3, "the words have too little room: %s" % r)
            self.assertAlmostEqual(ww, vw, delta=0.5)
            self.assertGreaterEqual(r["wordsSize"], 16)
            for _, bl, bt, bw, bh in r["buttons"]:
                self.assertGreaterEqual(bt, wt + wh - 0.5, "a control is not under the words")
        else:
            # As large as fits, leaving bars of 68 CSS pixels or more for the controls.
            room = 2 * 68 if vw - min(vw, vh * WIDTH / HEIGHT) < 2 * 68 else 0
            self.assertGreater(max(w / (vw - room), h / vh), 0.99, "the picture is not as large as fits: %s" % r)
            self.assertLessEqual(abs((vw - w) / 2 - left), 1)
            self.assertLessEqual(abs((vh - h) / 2 - top), 1)
            for label, bl, bt, bw, bh in r["buttons"]:  # beside the picture, in the bar
                self.assertTrue(bl >= left + w or bl + bw <= left, "%s covers the picture: %s" % (label, r))

    def test_fit_tap_swipe_and_words(self):
        for device in self.DEVICES:
            with self.subTest(device=device["name"]):
                page = self.open(device)
                self.assert_layout(page, device)

                self.start(page, device)
                self.tap(page, device, *self.hotspots[SONG_HOTSPOT])
                page.wait_for("the song page", lambda: page.state()["page"] == SONG_HOTSPOT - 128)
                self.assertEqual(page.state()["scroll"], 0)

                # A swipe up on the text scrolls down, as the wheel does; down scrolls back.
                if device["touch"]:
                    x, y = page.framebuffer_to_page(400, 300)
                    page.touch([(x, y - 12 * i) for i in range(12)])
                else:
                    x, y = page.framebuffer_to_page(400, 300)
                    page.js("document.getElementById('canvas').dispatchEvent(new WheelEvent('wheel', "
                            "{deltaY: 100, clientX: arguments[0], clientY: arguments[1], bubbles: true}))", x, y)
                page.wait_for("the scroll", lambda: page.state()["scroll"] > 0, 5)
                self.assertEqual(page.state()["page"], SONG_HOTSPOT - 128, "the swipe was taken as a tap")
                if device["touch"]:
                    time.sleep(0.4)
                    page.touch([(x, y + 12 * i) for i in range(12)])
                    page.wait_for("the scroll back", lambda: page.state()["scroll"] == 0, 5)

                # The words are text in the page, with a title and a link of their own.
                with open(os.path.join(ARGS.album, "data", "txt_dornavi.txt"), encoding="latin-1") as f:
                    lines = [l.strip() for l in f.read().splitlines() if l.strip() and l.strip() != "^"]
                text = page.js("return document.body.innerText")
                for line in lines[:4] + lines[-2:]:
                    self.assertIn(line, text)
                # The title names the album and the song playing.
                playing = module_title(os.path.join(ARGS.album, "data", "music%d.mdsq" % (page.state()["playlist_pos"] + 1)))
                self.assertEqual(page.js("return document.title"), "Tinvale #2 - " + playing)
                if device["height"] > device["width"]:  # on screen below the picture
                    self.assertEqual(page.js("return getComputedStyle(document.getElementById('words')).clipPath"), "none")
                    self.assertIn(lines[0], page.js("return document.getElementById('words').innerText"))
                    self.assert_layout(page, device)
                self.assertEqual(page.js("return location.hash"), "#song=%d" % (SONG_HOTSPOT - 128 + 1))
                self.assertEqual(page.js("return document.getElementById('words').getAttribute('aria-live')"), "polite")
                labels = page.js("return Array.from(document.querySelectorAll('#songs button')).map(b => b.textContent)")
                self.assertEqual(labels[SONG_HOTSPOT - 128], lines[0])
                self.assertEqual(len(set(labels)), 10, labels)

                deprecated = [m for m in page.console() if "deprecat" in m.lower()]
                self.assertEqual(deprecated, [])
                if not device["touch"]:
                    # A 4:3 screen: the picture gives up room on both sides for the controls.
                    tablet = {"width": 1024, "height": 768, "dpr": 1, "touch": False}
                    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": tablet["width"], "height": tablet["height"], "deviceScaleFactor": 1, "mobile": False})
                    page.wait_for("the layout beside the controls", lambda: page.js(
                        "return innerWidth === arguments[0] && "
                        "document.getElementById('canvas').getBoundingClientRect().right <= innerWidth - 68",
                        tablet["width"]), 5)
                    self.assert_layout(page, tablet)

    def tap_element(self, page, selector):
        """A tap on the middle of the element."""
        r = page.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
        page.touch([r])

    def test_controls_on_the_page(self):
        # On the phone: play starts, next and previous go round the playlist with the fade, play
        # and Space pause and resume, the list opens a song page.
        device = self.DEVICES[0]
        page = self.open(device)
        titles = [module_title(os.path.join(ARGS.album, "data", "music%d.mdsq" % i)) for i in range(1, 7)]

        def label():
            return page.js("return document.getElementById('play').getAttribute('aria-label')")

        def paused():
            return page.js("return Module._web_paused()") == 1

        def ticks():
            return page.js("return Module._tinvale_test_ticks() >>> 0")

        self.assertEqual(label(), "Play")
        self.tap_element(page, "#play")
        page.wait_for("the main loop", lambda: page.state()["running"] == 1)
        page.wait_for("the first module", lambda: page.state()["player_state"] == 2, 15)
        self.assertEqual(label(), "Pause")
        self.assertFalse(page.driver.find_element("id", "start").is_displayed())
        for button, step in (("#next", 1), ("#next", 1), ("#previous", -1)):
            target = (page.state()["playlist_pos"] + step) % 6
            self.tap_element(page, button)
            page.wait_for("module %d" % (target + 1), lambda: (
                page.state()["playlist_pos"] == target and page.state()["player_state"] == 2), 15)
            page.wait_for("its title", lambda: page.js("return document.title") == "Tinvale #2 - " + titles[target], 5)

        for how in ("button", "Space"):
            with self.subTest(pause=how):
                if how == "button":
                    self.tap_element(page, "#play")
                else:
                    page.key(Keys.SPACE)
                page.wait_for("the pause", paused, 5)
                self.assertEqual(label(), "Play")
                clock = ticks()
                time.sleep(0.4)
                self.assertEqual(ticks(), clock, "the album's clock ran while paused")
                if how == "button":
                    self.tap_element(page, "#play")
                else:
                    page.key(Keys.SPACE)
                page.wait_for("the resume", lambda: not paused(), 5)
                self.assertEqual(label(), "Pause")
                page.wait_for("the clock again", lambda: ticks() > clock + 200, 5)

        self.assertTrue(page.js("return document.getElementById('songs').hidden"))
        self.tap_element(page, "#list")
        self.assertEqual(page.js("return document.getElementById('list').getAttribute('aria-expanded')"), "true")
        heights = page.js("return Array.from(document.querySelectorAll('#songs button'))"
                          ".map(b => b.getBoundingClientRect().height)")
        self.assertEqual(len(heights), 10)
        self.assertGreaterEqual(min(heights), 44, heights)
        self.tap_element(page, "#songs button:nth-child(4)")
        page.wait_for("song page 4", lambda: page.state()["page"] == 3, 5)
        self.assertTrue(page.js("return document.getElementById('songs').hidden"))
        self.assertEqual(page.js("return location.hash"), "#song=4")

    def test_without_a_sound_device(self):
        # No Web Audio at all, or a context that cannot start: the page says so plainly and the
        # album plays on (its clock runs, its pages turn); no jargon on the console.
        cases = [("no AudioContext", "delete window.AudioContext; delete window.webkitAudioContext;"),
                 ("a context that cannot start",
                  "window.AudioContext = class extends AudioContext {"
                  " get state() { return 'suspended'; }"
                  " resume() { return Promise.reject(new DOMException('no device', 'InvalidStateError')); } };")]
        for name, script in cases:
            with self.subTest(case=name):
                page = self.open(self.DEVICES[-1], before_load=script)
                page.start()
                notice = "no sound device could be opened; playing without sound"
                page.wait_for("the notice", lambda: notice in page.js("return document.body.innerText"), 10)
                self.assertTrue(page.driver.find_element("id", "notice").is_displayed())
                clock = page.js("return Module._tinvale_test_ticks() >>> 0")
                page.js("location.hash = '#song=2'")
                page.wait_for("song page 2", lambda: page.state()["page"] == 1, 5)
                page.wait_for("the clock", lambda: page.js("return Module._tinvale_test_ticks() >>> 0") > clock + 200, 5)
                self.assertEqual(page.state()["running"], 1)
                console = page.console()
                self.assertEqual([m for m in console if "DSound" in m or "Korrel" in m], [])

    def test_song_link_opens_the_page(self):
        for n in (1, 10):
            with self.subTest(song=n):
                page = self.open(self.DEVICES[-1], "#song=%d" % n)
                self.assertEqual(page.state()["page"], 100)  # the title page until the start
                page.start()
                page.wait_for("song page %d" % n, lambda: page.state()["page"] == n - 1, 5)
                page.js("location.hash = '#song=5'")  # a link followed later, within the page
                page.wait_for("song page 5", lambda: page.state()["page"] == 4, 5)

    def test_media_session(self):
        device = self.DEVICES[0]
        page = self.open(device)
        self.start(page, device)
        titles = [module_title(os.path.join(ARGS.album, "data", "music%d.mdsq" % i)) for i in range(1, 7)]
        self.assertEqual(len(set(titles)), 6, titles)

        def metadata():
            return page.js("const m = navigator.mediaSession.metadata; return m ? [m.title, m.album] : null")
        page.wait_for("the first module", lambda: page.state()["player_state"] == 2)
        page.wait_for("the first title", lambda: metadata() == [titles[page.state()["playlist_pos"]], "Tinvale #2"], 5)
        # The artwork is the album's title picture.
        page.wait_for("the artwork", lambda: page.js(
            "const m = navigator.mediaSession.metadata; return m.artwork.length > 0"), 5)
        art = page.driver.execute_async_script("""
            const done = arguments[0], a = navigator.mediaSession.metadata.artwork[0];
            fetch(a.src).then(r => r.blob()).then(createImageBitmap).then(
                b => done([a.type, b.width, b.height]), e => done(String(e)));""")
        self.assertEqual(art, ["image/png", WIDTH, HEIGHT])
        # Next and previous go round the playlist with the fade, as the number keys do.
        for step in (1, 1, -1, -1, -1):
            target = (page.state()["playlist_pos"] + step) % 6
            page.js("window.tinvaleMedia.step(arguments[0])", step)
            page.wait_for("module %d" % (target + 1), lambda: (
                page.state()["playlist_pos"] == target and page.state()["player_state"] == 2), 15)
            page.wait_for("its title", lambda: metadata() == [titles[target], "Tinvale #2"], 5)

        # Pause stops the sound, the album's loop and its clock together; play goes on.
        def ticks():
            return page.js("return Module._tinvale_test_ticks() >>> 0")
        page.js("location.hash = '#song=3'")  # a page that Page Down scrolls
        page.wait_for("the song page", lambda: page.state()["page"] == 2, 5)
        page.js("window.tinvaleMedia.pause(true)")
        page.wait_for("the sound to stop", lambda: page.js("return Module.webAudio.context.state") == "suspended", 5)
        self.assertEqual(page.js("return navigator.mediaSession.playbackState"), "paused")
        before = page.js("return Module.webAudio.context.currentTime")
        clock = ticks()
        page.key(Keys.PAGE_DOWN)  # not taken while paused
        time.sleep(0.5)
        self.assertEqual(page.js("return Module.webAudio.context.currentTime"), before)
        self.assertEqual(ticks(), clock, "the album's clock ran while paused")
        self.assertEqual(page.state()["scroll"], 0)
        page.js("window.tinvaleMedia.pause(false)")
        resumed = ticks()
        self.assertLess(resumed - clock, 100, "the clock jumped by the pause")
        page.wait_for("the sound again", lambda: page.js("return Module.webAudio.context.state") == "running", 5)
        self.assertEqual(page.js("return navigator.mediaSession.playbackState"), "playing")
        page.wait_for("the clock again", lambda: ticks() > resumed + 200, 5)
        self.assertEqual(page.state()["scroll"], 0, "a key pressed while paused was taken later")


    def audio_counts(self, page):
        """Frames the sound output has played and frames it played silent for want of data."""
        return page.js("const a = Module.webAudio; return [a.played, a.gaps];")

    def test_sound_survives_a_stall(self):
        # The page's thread blocked for 200 ms: the worklet plays on from what it holds.
        page = self.open(self.DEVICES[-1])
        page.start()
        page.wait_for("the worklet", lambda: self.audio_counts(page)[0] > 44100 // 2)
        played, gaps = self.audio_counts(page)
        for _ in range(3):
            page.js("const end = performance.now() + 200; while (performance.now() < end) {}")
            time.sleep(0.3)
        page.wait_for("the worklet's report", lambda: self.audio_counts(page)[0] > played + 44100)
        self.assertEqual(self.audio_counts(page)[1], gaps, "frames played silent across the stalls")
        deprecated = [m for m in page.console() if "deprecat" in m.lower()]
        self.assertEqual(deprecated, [])

    def test_sound_without_audio_worklet(self):
        # Where AudioWorklet is missing the page says so and plays on its own thread.
        page = self.open(self.DEVICES[-1], before_load="delete window.AudioWorkletNode;")
        page.start()
        page.wait_for("the first module", lambda: page.state()["player_state"] == 2)
        self.assertTrue(any("AudioWorklet is missing" in m for m in page.console()))
        self.assertIsNotNone(page.js("return Module.webAudio.node.onaudioprocess"))
        t = page.js("return Module.webAudio.context.currentTime")
        page.wait_for("the sound to play", lambda: page.js("return Module.webAudio.context.currentTime") > t + 0.3, 5)

    def test_first_visit_fetches_each_file_once(self):
        # From a plain static server, the first visit (the page, the program, the album's data
        # and what the service worker keeps) sends each file once, the mask compressed, within
        # 1 MB in all.
        server, url = serve.serve(ARGS.site)
        self.addCleanup(server.shutdown)
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.workdir)
        page = Page(url + "index.html", profile, self.DEVICES[0])
        self.addCleanup(page.close)
        page.wait_title()
        page.wait_for("the service worker", lambda: page.js("return !!navigator.serviceWorker.controller"), 30)
        total = server.stats.total()
        print("first visit: %d bytes sent by the server" % total, file=sys.stderr)
        full = [path for path, code in server.stats.answers if code == 200]
        self.assertEqual(sorted({p for p in full if full.count(p) > 1}), [], "sent more than once")
        self.assertIn("/data/back_mask.bmp.gz", full)
        self.assertNotIn("/data/back_mask.bmp", full)
        for kept in ("/tinvale.wasm", "/tinvale.js", "/index.html", "/icon-512.png", "/data/music1.mdsq.gz"):
            self.assertIn(kept, [path for path, _ in server.stats.answers])
        self.assertLessEqual(total, 1000 * 1000)
        # The hot spots come from the mask as the page expanded it.
        self.start(page, self.DEVICES[0])
        self.tap(page, self.DEVICES[0], *self.hotspots[SONG_HOTSPOT])
        page.wait_for("the song page", lambda: page.state()["page"] == SONG_HOTSPOT - 128)

    def test_offline_after_one_visit_until_a_new_build(self):
        site = os.path.join(self.workdir, "site")
        shutil.copytree(ARGS.site, site)
        server, url = serve.serve(site)
        port = server.server_address[1]
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.workdir)
        page = Page(url + "index.html", profile, self.DEVICES[0])
        self.addCleanup(page.close)

        def cache_names():
            return page.driver.execute_async_script(
                "const done = arguments[0]; caches.keys().then(done, () => done(null));")

        def offline_reload():
            server.shutdown()
            server.server_close()
            page.driver.refresh()
            page.wait_title()
            self.assertEqual(page.state()["page"], 100)

        page.wait_title()
        page.driver.set_script_timeout(30)
        page.wait_for("the service worker", lambda: page.js("return !!navigator.serviceWorker.controller"))
        manifest = page.js("return fetch('manifest.webmanifest').then(r => r.json())")
        self.assertEqual({i["sizes"] for i in manifest["icons"]}, {"192x192", "512x512"})
        for icon in ("icon-192.png", "icon-512.png", "favicon.ico"):
            self.assertTrue(page.js("return fetch(arguments[0]).then(r => r.ok)", icon), icon)
        first = cache_names()
        self.assertEqual(len(first), 1, first)

        # With the server gone, a reload shows the title page and plays.
        offline_reload()
        self.start(page, self.DEVICES[0])
        page.wait_for("the first module", lambda: page.state()["player_state"] == 2)

        # A new build (another page, so another version) whose program fails once on the server
        # (503): the new worker does not install, the old one keeps its cache, and offline the
        # old page still opens and plays.
        with open(os.path.join(site, "index.html"), "a") as f:
            f.write("<!-- the next build -->\n")
        web_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "web")
        subprocess.run(["cmake", "-DOUT=" + site, "-DTEMPLATE=" + os.path.join(web_dir, "sw.js.in"),
                        "-P", os.path.join(web_dir, "offline.cmake")], check=True, timeout=60)
        server, url = serve.serve(site, port, fail_once=["/tinvale.wasm"])

        def update_settled():
            return page.driver.execute_async_script("""
                const done = arguments[0];
                navigator.serviceWorker.getRegistration().then(
                    (r) => done(!!r && !r.installing && !r.waiting), () => done(false));""")
        page.driver.refresh()
        page.wait_title()
        page.wait_for("the failed update", lambda: server.stats.failed and update_settled(), 30)
        self.assertEqual(cache_names(), first)
        offline_reload()
        self.assertNotIn("the next build", page.js("return fetch('index.html').then(r => r.text())"))
        self.start(page, self.DEVICES[0])
        page.wait_for("the first module", lambda: page.state()["player_state"] == 2)

        # Once the server answers, the next visit installs the new build, which replaces the old.
        server, url = serve.serve(site, port)
        page.driver.refresh()
        page.wait_title()
        page.wait_for("the new cache", lambda: (lambda n: n and len(n) == 1 and n != first)(cache_names()), 30)
        offline_reload()
        self.assertIn("the next build", page.js("return fetch('index.html').then(r => r.text())"))


class PublishedAlbumTest(unittest.TestCase):
    """An album of its own (the demo's files with a description naming two of its songs),
    published with `tarvik publish --web`: the page and the installed app carry its title, its
    service worker keeps it under a cache name of its own, and it plays offline, #song=N too."""

    TITLE = "Harbour Lights \u2014 \"Live\" & <Late>"
    DESCRIPTION = ("; written by hand\ntitle = %s\n"
                   "[song]\ntitle=Morning\npage=back0.jpg\ntext=txt_velmor.txt\nmodule=music1.mdsq\n"
                   "[song]\ntitle=Night\npage=back1.jpg\ntext=txt_tiskel.txt\nmodule=music2.mdsq\n")

    def test_published_album_installs_and_plays_offline_under_its_title(self):
        workdir = tempfile.mkdtemp(prefix="tarvik-web-test-")
        self.addCleanup(shutil.rmtree, workdir, True)
        album, site = os.path.join(workdir, "album"), os.path.join(workdir, "site")
        shutil.copytree(os.path.join(ARGS.album, "data"), os.path.join(album, "data"))
        with open(os.path.join(album, "data", "album.ini"), "w", encoding="utf-8") as f:
            f.write(self.DESCRIPTION % self.TITLE)
        subprocess.run([os.path.join(ARGS.native, "tarvik"), "publish", album, "--web", site],
                       check=True, stderr=subprocess.DEVNULL, timeout=120)

        def worker_cache(folder):
            with open(os.path.join(folder, "sw.js"), encoding="utf-8") as f:
                text = f.read()
            return text[text.index('"tinvale-') + 1:text.index('"', text.index('"tinvale-') + 1)]
        own = worker_cache(site)
        self.assertNotEqual(own, worker_cache(ARGS.site), "the album has the demo's cache name")

        server, url = serve.serve(site)
        port = server.server_address[1]
        page = Page(url + "index.html#song=2", os.path.join(workdir, "profile"))
        self.addCleanup(page.close)
        page.wait_title()
        self.assertEqual(page.js("return document.title"), self.TITLE)
        manifest = page.js("return fetch('manifest.webmanifest').then(r => r.json())")
        self.assertEqual((manifest["name"], manifest["short_name"]), (self.TITLE, self.TITLE))
        page.driver.set_script_timeout(30)
        page.wait_for("the service worker", lambda: page.js("return !!navigator.serviceWorker.controller"))
        page.wait_for("the album's cache", lambda: page.driver.execute_async_script(
            "const done = arguments[0]; caches.keys().then(done, () => done(null));") == [own], 30)
        page.start()
        page.wait_for("song page 2", lambda: page.state()["page"] == 1, 5)
        page.wait_for("the music", lambda: page.state()["player_state"] == 2)
        self.assertTrue(page.js("return document.title").startswith(self.TITLE + " - "))
        page.wait_for("the media controls", lambda: page.js(
            "const m = navigator.mediaSession.metadata; return m && m.album") == self.TITLE, 5)

        # With the server gone the installed app opens from its cache, under its title, and plays.
        server.shutdown()
        server.server_close()
        page.driver.refresh()
        page.wait_title()
        self.assertEqual(page.js("return document.title"), self.TITLE)
        self.assertEqual(page.js("return location.port"), str(port))
        page.start()
        page.wait_for("song page 2 offline", lambda: page.state()["page"] == 1, 5)
        page.wait_for("the music offline", lambda: page.state()["player_state"] == 2)


class MissingDataTest(unittest.TestCase):
    """A picture the server does not have: the album shows the rest, as the desktop does."""

    MISSING = "fg_color.jpg"

    def test_missing_picture_is_left_out(self):
        workdir = tempfile.mkdtemp(prefix="tarvik-web-test-")
        # Gone in both forms: the plain file and the compressed one that travels.
        server, url = serve.serve(ARGS.site, missing=["/data/" + self.MISSING, "/data/" + self.MISSING + ".gz"])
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
