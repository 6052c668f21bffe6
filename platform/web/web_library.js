// web_library.js -- the browser side of the web backend, linked into tinvale.js: drawing the
// framebuffer into the canvas, the canvas's place on the page, Pointer Events, the page's notices
// and the Web Audio output.
mergeInto(LibraryManager.library, {
  // Puts width x height RGBA bytes at `rgba` into the canvas, resizing it first when needed.
  web_canvas_put: function (rgba, width, height) {
    var canvas = Module.canvas;
    if (!canvas) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      if (Module.onCanvasSize) Module.onCanvasSize();
    }
    if (!Module.webContext) Module.webContext = canvas.getContext("2d", { alpha: false });
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.webContext.putImageData(new ImageData(bytes, width, height), 0, 0);
  },

  // The canvas's box on the page in CSS pixels: left, top, width, height into out[0..3].
  web_canvas_box: function (out) {
    var canvas = Module.canvas;
    var r = canvas ? canvas.getBoundingClientRect() : { left: 0, top: 0, width: 0, height: 0 };
    HEAPF64[(out >> 3) + 0] = r.left;
    HEAPF64[(out >> 3) + 1] = r.top;
    HEAPF64[(out >> 3) + 2] = r.width;
    HEAPF64[(out >> 3) + 3] = r.height;
  },

  // Passes the page's Pointer Events to web_pointer (on != 0) or stops (0). A press is taken on
  // the canvas; moves and releases anywhere, as a held mouse is followed outside the window.
  web_pointer_listen: function (on) {
    var canvas = Module.canvas;
    var old = Module.webPointer;
    if (old) {
      canvas.removeEventListener("pointerdown", old);
      ["pointermove", "pointerup", "pointercancel"].forEach(function (t) { window.removeEventListener(t, old); });
      Module.webPointer = null;
    }
    if (!on || !canvas) return;
    var kinds = { pointerdown: 0, pointermove: 1, pointerup: 2, pointercancel: 3 };
    var bits = [1, 4, 2];  // DOM `buttons` bit of buttons 0 (left), 1 (middle), 2 (right)
    var handler = function (e) {
      var kind = kinds[e.type];
      // A second mouse button pressed or let go while another is held comes as a move.
      if (kind === 1 && e.button >= 0 && e.button < 3) kind = (e.buttons & bits[e.button]) ? 0 : 2;
      var touch = e.pointerType === "touch" ? 1 : 0;
      if (kind === 0 && !touch && e.target === canvas) canvas.focus();
      if (_web_pointer(kind, touch, e.pointerId, e.button, e.buttons, e.clientX, e.clientY)) e.preventDefault();
    };
    canvas.addEventListener("pointerdown", handler);
    ["pointermove", "pointerup", "pointercancel"].forEach(function (t) { window.addEventListener(t, handler); });
    Module.webPointer = handler;
  },

  web_album_changed: function () {
    if (Module.onAlbumChanged) Module.onAlbumChanged();
  },

  web_title_shown: function () {
    if (Module.onTitleShown) Module.onTitleShown();
  },

  web_album_ended: function () {
    if (Module.onAlbumEnded) Module.onAlbumEnded();
  },

  // No sound device could be opened or started: the page says so, and the album plays on.
  web_no_sound: function () {
    if (Module.onNoSound) Module.onNoSound();
  },

  web_console_error: function (text) {
    console.error(UTF8ToString(text));
  },

  // Opens a 44100 Hz stereo output. The browser resamples where the device runs at another rate.
  // Until a user gesture the context may stay suspended; web_audio_resume is called from the
  // first click. Returns 0 on success.
  //
  // The sound plays in an AudioWorklet, off the page's thread, from a ring of frames that the
  // page keeps filled well ahead (web_audio_ahead): a stall of the page's thread shorter than
  // that plays on without a gap. The page fills it by _web_audio_pull(frames), `frames` at a time,
  // which hands back that many 16-bit stereo frames from the looping buffer and refills its
  // halves, each time the worklet reports what it played and on a timer. Where AudioWorklet is
  // missing, a ScriptProcessorNode on the page's thread pulls as the output needs.
  web_audio_open__deps: ["$webAudioFloat", "$webAudioWorklet", "web_no_sound"],
  web_audio_open: function (frames) {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 1;
    var context;
    try {
      context = new Context({ sampleRate: 44100 });
    } catch (e) {
      try { context = new Context(); } catch (e2) { return 1; }
    }
    var audio = { context: context, node: null, timer: 0, sent: 0, played: 0, gaps: 0, closed: false };
    Module.webAudio = audio;
    if (context.audioWorklet && window.AudioWorkletNode) {
      var url = URL.createObjectURL(new Blob(["(" + webAudioWorklet.toString() + ")();"], { type: "text/javascript" }));
      context.audioWorklet.addModule(url).then(function () {
        URL.revokeObjectURL(url);
        if (audio.closed) return;
        var node = new AudioWorkletNode(context, "tarvik-ring",
                                        { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
        node.port.onmessage = function (e) {
          audio.played = e.data.played;
          audio.gaps = e.data.gaps;
          fill();
        };
        node.connect(context.destination);
        audio.node = node;
        fill();
        audio.timer = setInterval(fill, 20);
      }, function () {
        _web_no_sound();
      });
      // Keeps the ring `ahead` frames ahead of what the worklet has played.
      var ahead = 16384;
      var fill = function () {
        if (!audio.node || audio.closed) return;
        while (audio.sent - audio.played < ahead) {
          var chunk = webAudioFloat(frames);
          if (!chunk) return;  // the looping buffer does not play yet
          audio.node.port.postMessage(chunk, [chunk.buffer]);
          audio.sent += frames;
        }
      };
      return 0;
    }
    console.warn("AudioWorklet is missing here: the sound is played on the page's thread.");
    var node = context.createScriptProcessor(frames, 0, 2);
    node.onaudioprocess = function (event) {
      var out = event.outputBuffer;
      var n = out.length;
      var left = out.getChannelData(0), right = out.getChannelData(1);
      var chunk = webAudioFloat(n);
      if (!chunk) {
        left.fill(0);
        right.fill(0);
        return;
      }
      for (var i = 0; i < n; ++i) {
        left[i] = chunk[2 * i];
        right[i] = chunk[2 * i + 1];
      }
    };
    node.connect(context.destination);
    audio.node = node;
    return 0;
  },

  // `frames` frames pulled from the looping buffer as interleaved stereo floats, or null while
  // the buffer does not play.
  $webAudioFloat__deps: ["web_audio_pull"],
  $webAudioFloat: function (frames) {
    var p = _web_audio_pull(frames);
    if (!p) return null;
    var samples = HEAP16.subarray(p >> 1, (p >> 1) + 2 * frames);
    var out = new Float32Array(2 * frames);
    for (var i = 0; i < 2 * frames; ++i) out[i] = samples[i] / 32768;
    return out;
  },

  // The worklet's module, run in the audio thread's scope: its source is this function's text.
  $webAudioWorklet: function () {
    // Plays the chunks of interleaved stereo frames posted to its port, in order. Counts the
    // frames played and the frames it had to play silent after the first chunk came (gaps), and
    // reports both about every 1024 frames.
    class TarvikRing extends AudioWorkletProcessor {
      constructor() {
        super();
        this.chunks = [];
        this.at = 0;  // frames of chunks[0] already played
        this.played = 0;
        this.gaps = 0;
        this.started = false;
        this.reported = 0;
        this.port.onmessage = (e) => { this.chunks.push(e.data); this.started = true; };
      }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
        for (let i = 0; i < left.length; ++i) {
          const chunk = this.chunks[0];
          if (!chunk) {
            left[i] = right[i] = 0;
            if (this.started) ++this.gaps;
            continue;
          }
          left[i] = chunk[2 * this.at];
          right[i] = chunk[2 * this.at + 1];
          ++this.played;
          if (++this.at * 2 >= chunk.length) { this.chunks.shift(); this.at = 0; }
        }
        if (this.played - this.reported >= 1024 || (!this.chunks.length && this.started)) {
          this.reported = this.played;
          this.port.postMessage({ played: this.played, gaps: this.gaps });
        }
        return true;
      }
    }
    registerProcessor("tarvik-ring", TarvikRing);
  },


  // A context that cannot start (no device behind it) rejects: the page says so.
  web_audio_resume__deps: ["web_no_sound"],
  web_audio_resume: function () {
    var a = Module.webAudio;
    if (!a || a.context.state === "running") return;
    var started = a.context.resume();
    if (started && started.catch) started.catch(function () { _web_no_sound(); });
  },

  web_audio_suspend: function () {
    var a = Module.webAudio;
    if (a && a.context.state === "running") a.context.suspend();
  },

  web_audio_close: function () {
    var a = Module.webAudio;
    if (!a) return;
    a.closed = true;
    clearInterval(a.timer);
    if (a.node) {
      if (a.node.port) a.node.port.onmessage = null;
      a.node.onaudioprocess = null;
      a.node.disconnect();
    }
    a.context.close();
    Module.webAudio = null;
  },
});
