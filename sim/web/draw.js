// Drawing shared by the replay page, the compare page and the studio's live view: the floor
// seen from above (z to the right, x up) with a path and a robot, and charts over robot time
// with a value axis, a time axis, labelled ticks and series; and the decoding of a run's data as
// the replay page carries it (step columns, camera frames, display runs). Each page puts this file
// before its own script in one inline <script>; it defines the one name `Draw`.
"use strict";
const Draw = (function () {
  // About `n` round tick values (1, 2 or 5 times a power of ten apart) from lo to hi.
  function ticks(lo, hi, n) {
    const span = hi - lo;
    if (!(span > 0)) return [lo];
    const raw = span / n;
    const p = 10 ** Math.floor(Math.log10(raw));
    const step = [1, 2, 5, 10].map((f) => f * p).find((v) => v >= raw);
    const out = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
      out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    }
    return out;
  }
  function label(v) { return String(+v.toPrecision(4)); }

  // --- The floor ------------------------------------------------------------------------------
  // Floor (x, z) [m] to canvas pixels at `scale` pixels per metre; `floor` has x_max_m, z_min_m.
  function floorFrame(floor, scale) {
    return {
      scale,
      to: (x, z) => [(z - floor.z_min_m) * scale, (floor.x_max_m - x) * scale],
      from: (u, v) => [floor.x_max_m - v / scale, floor.z_min_m + u / scale],
    };
  }
  // The width of the path's line on a floor drawn `w` pixels wide.
  function lineWidth(w) { return Math.max(1.5, w / 400); }

  // The path through points i0..i1 (inclusive) of the columns xs, zs. With `join` the path
  // continues from point i0 - 1 (for drawing a path in pieces).
  function path(ctx, frame, xs, zs, i0, i1, colour, width, join) {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.lineJoin = "round";
    ctx.beginPath();
    const from = join && i0 > 0 ? i0 - 1 : i0;
    for (let i = from; i <= i1; i++) {
      const [u, v] = frame.to(xs[i], zs[i]);
      if (i === from) ctx.moveTo(u, v); else ctx.lineTo(u, v);
    }
    ctx.stroke();
  }

  // An arrow from (u, v) along heading h (counterclockwise from +x, which points up).
  function arrow(ctx, u, v, h, len, colour, width) {
    const du = -Math.sin(h), dv = -Math.cos(h);
    const tu = u + du * len, tv = v + dv * len;
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.moveTo(u, v);
    ctx.lineTo(tu, tv);
    const a = len * 0.35;
    ctx.moveTo(tu - du * a + dv * a * 0.6, tv - dv * a - du * a * 0.6);
    ctx.lineTo(tu, tv);
    ctx.lineTo(tu - du * a - dv * a * 0.6, tv - dv * a + du * a * 0.6);
    ctx.stroke();
  }

  // The robot's body, a disc of radius r pixels at (u, v), with an arrow along its heading h.
  function robot(ctx, u, v, r, h, width, fill, stroke) {
    ctx.fillStyle = fill;
    ctx.strokeStyle = stroke;
    ctx.lineWidth = width;
    ctx.beginPath();
    ctx.arc(u, v, r, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
    arrow(ctx, u, v, h, r * 1.4, "#fff", width * 1.2);
  }

  // --- Charts ---------------------------------------------------------------------------------
  const margin = { left: 40, right: 16, top: 6, bottom: 18 };
  // The plot area of a chart w x h CSS pixels, and its axes from spec: value lo..hi, time
  // t0..t1 [s].
  function chartArea(w, h, spec) {
    const x0 = margin.left, x1 = Math.max(x0 + 1, w - margin.right);
    const y0 = margin.top, y1 = Math.max(y0 + 1, h - margin.bottom);
    const span = spec.t1 - spec.t0;
    return {
      x0, x1, y0, y1,
      xOf: (t) => x0 + (x1 - x0) * (span > 0 ? (t - spec.t0) / span : 0),
      yOf: (v) => y1 - (y1 - y0) * (v - spec.lo) / (spec.hi - spec.lo || 1),
    };
  }
  // One chart on ctx (CSS pixels), w x h: white ground; `shade` periods [a, b) in grey; grid
  // and value tick labels; time ticks with labels (the last with its unit); a frame; `hlines`
  // ({v, colour}) and `vlines` ({t, colour, text}) dashed; then each of `series` ({t, v, from,
  // n, colour, dash}: points from..n-1 (from: 0 if not given) of columns t [s] and v, NaN or
  // null lifts the pen) clipped to the plot, at most about two points per pixel. Returns the
  // area.
  function chart(ctx, w, h, spec) {
    const a = chartArea(w, h, spec);
    const { x0, x1, y0, y1, xOf, yOf } = a;
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = "rgba(120, 120, 120, 0.3)";
    for (const [s, e] of spec.shade || []) {
      ctx.fillRect(xOf(s), y0, Math.max(1, xOf(e) - xOf(s)), y1 - y0);
    }
    ctx.font = "10px sans-serif";
    ctx.lineWidth = 1;
    ctx.textAlign = "right";
    ctx.textBaseline = "middle";
    for (const v of ticks(spec.lo, spec.hi, Math.max(2, Math.floor((y1 - y0) / 28)))) {
      const y = Math.round(yOf(v)) + 0.5;
      ctx.strokeStyle = v === 0 ? "#bbb" : "#eee";
      ctx.beginPath(); ctx.moveTo(x0, y); ctx.lineTo(x1, y); ctx.stroke();
      ctx.fillStyle = "#555";
      ctx.fillText(label(v), x0 - 4, y);
    }
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    const tt = ticks(spec.t0, spec.t1, Math.max(2, Math.floor((x1 - x0) / 60)));
    tt.forEach((t, k) => {
      const x = Math.round(xOf(t)) + 0.5;
      ctx.strokeStyle = "#ccc";
      ctx.beginPath(); ctx.moveTo(x, y1); ctx.lineTo(x, y1 + 3); ctx.stroke();
      ctx.fillStyle = "#555";
      ctx.fillText(label(t) + (k === tt.length - 1 ? " s" : ""), x, y1 + 4);
    });
    ctx.strokeStyle = "#999";
    ctx.strokeRect(x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
    ctx.setLineDash([5, 4]);
    ctx.lineWidth = 1.5;
    for (const l of spec.hlines || []) {
      ctx.strokeStyle = l.colour;
      ctx.beginPath(); ctx.moveTo(x0, yOf(l.v)); ctx.lineTo(x1, yOf(l.v)); ctx.stroke();
    }
    ctx.textAlign = "left";
    for (const l of spec.vlines || []) {
      const x = xOf(l.t);
      ctx.strokeStyle = l.colour;
      ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, y1); ctx.stroke();
      if (l.text) {
        ctx.fillStyle = l.textColour || l.colour;
        ctx.fillText(l.text, x + 2, y0 + 1);
      }
    }
    ctx.setLineDash([]);
    ctx.save();
    ctx.beginPath();
    ctx.rect(x0, y0, x1 - x0, y1 - y0);
    ctx.clip();
    for (const s of spec.series || []) {
      const every = Math.max(1, Math.floor((s.n - (s.from || 0)) / (2 * (x1 - x0))));
      ctx.strokeStyle = s.colour;
      ctx.setLineDash(s.dash || []);
      ctx.lineWidth = 1.25;
      ctx.beginPath();
      let pen = false;
      for (let i = s.from || 0; i < s.n; i += every) {
        const v = s.v[i];
        if (v === null || v === undefined || Number.isNaN(v)) { pen = false; continue; }
        const u = xOf(s.t[i]), y = yOf(v);
        if (pen) ctx.lineTo(u, y); else ctx.moveTo(u, y);
        pen = true;
      }
      ctx.stroke();
    }
    ctx.restore();
    return a;
  }
  // A chart drawn once into a picture the size of canvas `el` (device pixels), kept for
  // drawing it again under a moving cursor (cursor below). The plot area is mirrored in el's
  // data attributes (x0, x1, y0, y1 in CSS pixels; t1, the time at x1).
  function chartPicture(el, spec) {
    const dpr = window.devicePixelRatio || 1;
    const w = el.clientWidth, h = el.clientHeight;
    const base = document.createElement("canvas");
    base.width = el.width = Math.max(1, Math.round(w * dpr));
    base.height = el.height = Math.max(1, Math.round(h * dpr));
    const ctx = base.getContext("2d");
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const a = chart(ctx, w, h, spec);
    Object.assign(el.dataset, { x0: String(a.x0), x1: String(a.x1), t1: String(spec.t1),
                                y0: String(a.y0), y1: String(a.y1) });
    return { el, base, area: a };
  }
  // The picture with an orange cursor at robot time t.
  function cursor(p, t) {
    const ctx = p.el.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, p.el.width, p.el.height);
    ctx.drawImage(p.base, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.strokeStyle = "#e08000";
    ctx.lineWidth = 1.5;
    const u = p.area.xOf(t);
    ctx.beginPath();
    ctx.moveTo(u, p.area.y0);
    ctx.lineTo(u, p.area.y1);
    ctx.stroke();
  }

  // --- A run's data as the replay page carries it. ------------------------------------------
  function bytes(b64) {
    const s = atob(b64);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }
  // Little-endian doubles; every platform a browser runs on is little-endian.
  function doubles(b64) {
    const b = bytes(b64);
    return new Float64Array(b.buffer, 0, b.length / 8);
  }
  // The step columns, by name.
  function stepColumns(steps) {
    const S = {};
    for (const name of ["step", "time_s", "x_m", "z_m", "heading_rad", "omega_left_rad_s",
                        "omega_right_rad_s", "distance_mm", "line_pixels"]) {
      S[name] = doubles(steps[name]);
    }
    return S;
  }
  // Camera frame `f` from its sheet `img` (grey while there is none or it is not loaded yet).
  function cameraFrame(canvas, img, f, camera) {
    const ctx = canvas.getContext("2d");
    if (!img || !img.ready) {
      ctx.fillStyle = "#808080";
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const h = camera.height;
    ctx.drawImage(img, 0, (f % camera.per_sheet) * h, camera.width, h, 0, 0, camera.width, h);
  }
  // The display's content that starts at `offset` of its runs (LEB128 pairs of a count and a
  // palette index) into the RGBA pixels `px`. The display's words are blue, green, red, alpha
  // bytes; the panel shows their colour (a display is a screen: what is drawn there is seen
  // whatever its alpha).
  function decodeDisplay(px, runs, offset, display) {
    const total = display.width * display.height;
    let at = offset, filled = 0;
    const leb = () => {
      let v = 0, shift = 0, b;
      do { b = runs[at++]; v += (b & 127) * 2 ** shift; shift += 7; } while (b & 128);
      return v;
    };
    while (filled < total && at < runs.length) {
      const n = leb();
      const word = display.palette[leb()];
      const r = (word >>> 16) & 255, g = (word >>> 8) & 255, b = word & 255;
      for (let i = filled; i < filled + n && i < total; i++) {
        px[4 * i] = r; px[4 * i + 1] = g; px[4 * i + 2] = b; px[4 * i + 3] = 255;
      }
      filled += n;
    }
  }

  return { ticks, label, floorFrame, lineWidth, path, arrow, robot, chartArea, chart, chartPicture,
           cursor, bytes, doubles, stepColumns, cameraFrame, decodeDisplay };
})();
