// web_library.js -- the browser side of the web backend, linked into tinvale.js: drawing the
// framebuffer into the canvas, the canvas's place on the page, and the Web Audio output.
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

  web_title_shown: function () {
    if (Module.onTitleShown) Module.onTitleShown();
  },

  web_album_ended: function () {
    if (Module.onAlbumEnded) Module.onAlbumEnded();
  },

  web_console_error: function (text) {
    console.error(UTF8ToString(text));
  },

  // Opens a 44100 Hz stereo output. The browser resamples where the device runs at another rate.
  // Each time the output needs `frames` more, _web_audio_pull(frames) hands back that many
  // 16-bit stereo frames from the looping buffer. Until a user gesture the context may stay
  // suspended; web_audio_resume is called from the first click. Returns 0 on success.
  web_audio_open: function (frames) {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 1;
    var context;
    try {
      context = new Context({ sampleRate: 44100 });
    } catch (e) {
      try { context = new Context(); } catch (e2) { return 1; }
    }
    var node = context.createScriptProcessor(frames, 0, 2);
    node.onaudioprocess = function (event) {
      var out = event.outputBuffer;
      var n = out.length;
      var left = out.getChannelData(0), right = out.getChannelData(1);
      var p = _web_audio_pull(n);
      if (!p) {
        left.fill(0);
        right.fill(0);
        return;
      }
      var samples = HEAP16.subarray(p >> 1, (p >> 1) + 2 * n);
      for (var i = 0; i < n; ++i) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
    };
    node.connect(context.destination);
    Module.webAudio = { context: context, node: node };
    return 0;
  },

  web_audio_resume: function () {
    var a = Module.webAudio;
    if (a && a.context.state !== "running") a.context.resume();
  },

  web_audio_close: function () {
    var a = Module.webAudio;
    if (!a) return;
    a.node.onaudioprocess = null;
    a.node.disconnect();
    a.context.close();
    Module.webAudio = null;
  },
});
