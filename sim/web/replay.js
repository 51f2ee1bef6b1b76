// The replay page: reads the run's data embedded in the page and shows step k of it. Every
// drawing is a function of the current step alone, so the slider, the keys and playback only
// set the step. The state is mirrored in data attributes of #replay for tests.
"use strict";
(function () {
  const root = document.getElementById("replay");
  const data = JSON.parse(document.getElementById("run-data").textContent);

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

  const S = {};
  for (const name of ["step", "time_s", "x_m", "z_m", "heading_rad", "omega_left_rad_s",
                      "omega_right_rad_s", "distance_mm", "line_pixels"]) {
    S[name] = doubles(data.steps[name]);
  }
  const count = data.steps.count;
  const last = count - 1;
  const endTime = S.time_s[last];
  const frameOfStep = doubles(data.camera.frame_of_step);
  const displayOffset = doubles(data.display.offset_of_step);
  const runs = bytes(data.display.runs);

  const floorEl = document.getElementById("floor");
  const cameraEl = document.getElementById("camera");
  const displayEl = document.getElementById("display");
  const speedsEl = document.getElementById("speeds");
  const distanceEl = document.getElementById("distance");
  const slider = document.getElementById("slider");
  const playButton = document.getElementById("play");
  const speedSelect = document.getElementById("speed");
  const clock = document.getElementById("clock");

  let index = 0;        // record shown
  let playing = false;
  let playTime = 0;     // robot time [s] during playback
  let lastTick = 0;

  document.getElementById("world").textContent = data.world;
  slider.max = String(last);

  // --- The floor, seen from above: z to the right, x up. -------------------------------------
  const floorImage = new Image();
  let floorReady = !data.floor.png;
  floorImage.onload = () => { floorReady = true; draw(); };
  if (data.floor.png) floorImage.src = "data:image/png;base64," + data.floor.png;

  let view = { scale: 1 };  // pixels per metre on the floor canvas
  function toScreen(x, z) {
    return [(z - data.floor.z_min_m) * view.scale, (data.floor.x_max_m - x) * view.scale];
  }

  function drawFloor() {
    const ctx = floorEl.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const w = floorEl.width / dpr, h = floorEl.height / dpr;
    ctx.clearRect(0, 0, w, h);
    if (floorReady && data.floor.png) ctx.drawImage(floorImage, 0, 0, w, h);
    const lw = Math.max(1.5, w / 400);

    // The path so far.
    ctx.strokeStyle = "rgba(20, 20, 20, 0.85)";
    ctx.lineWidth = lw;
    ctx.lineJoin = "round";
    ctx.beginPath();
    for (let i = 0; i <= index; i++) {
      const [u, v] = toScreen(S.x_m[i], S.z_m[i]);
      if (i === 0) ctx.moveTo(u, v); else ctx.lineTo(u, v);
    }
    ctx.stroke();

    // The start: a ring with the start heading.
    const [su, sv] = toScreen(S.x_m[0], S.z_m[0]);
    const r0 = Math.max(5, data.robot.body_radius_m * view.scale * 0.6);
    ctx.strokeStyle = "#1a9c3a";
    ctx.lineWidth = lw * 1.5;
    ctx.beginPath();
    ctx.arc(su, sv, r0, 0, 2 * Math.PI);
    ctx.stroke();
    arrow(ctx, su, sv, S.heading_rad[0], r0 * 2.2, "#1a9c3a", lw * 1.5);

    // The floor the camera sees, then the robot's body with its heading.
    const x = S.x_m[index], z = S.z_m[index], h0 = S.heading_rad[index];
    const fx = Math.cos(h0), fz = -Math.sin(h0);   // forward in (x, z)
    const lx = -Math.sin(h0), lz = -Math.cos(h0);  // left in (x, z)
    if (data.camera.view) {
      ctx.fillStyle = "rgba(255, 200, 0, 0.25)";
      ctx.strokeStyle = "rgba(200, 140, 0, 0.9)";
      ctx.lineWidth = lw * 0.75;
      ctx.beginPath();
      data.camera.view.forEach(([f, l], i) => {
        const [u, v] = toScreen(x + f * fx + l * lx, z + f * fz + l * lz);
        if (i === 0) ctx.moveTo(u, v); else ctx.lineTo(u, v);
      });
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
    }
    const [ru, rv] = toScreen(x, z);
    const rr = Math.max(4, data.robot.body_radius_m * view.scale);
    ctx.fillStyle = "rgba(40, 70, 160, 0.55)";
    ctx.strokeStyle = "#142850";
    ctx.lineWidth = lw;
    ctx.beginPath();
    ctx.arc(ru, rv, rr, 0, 2 * Math.PI);
    ctx.fill();
    ctx.stroke();
    arrow(ctx, ru, rv, h0, rr * 1.4, "#fff", lw * 1.2);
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

  // --- The camera frame and the display at this step. -----------------------------------------
  const sheets = data.camera.sheets.map((b64) => {
    const img = new Image();
    img.onload = () => { img.ready = true; if (sheetOf(index) === img) drawCamera(); };
    if (b64) img.src = "data:image/png;base64," + b64;
    return img;
  });
  cameraEl.width = data.camera.width;
  cameraEl.height = data.camera.height;
  function sheetOf(i) {
    const f = frameOfStep[i];
    return f < 0 ? null : sheets[Math.floor(f / data.camera.per_sheet)];
  }
  function drawCamera() {
    const ctx = cameraEl.getContext("2d");
    const f = frameOfStep[index];
    const img = sheetOf(index);
    if (!img || !img.ready) {
      ctx.fillStyle = "#808080";
      ctx.fillRect(0, 0, cameraEl.width, cameraEl.height);
      return;
    }
    const h = data.camera.height;
    const row = (f % data.camera.per_sheet) * h;
    ctx.drawImage(img, 0, row, data.camera.width, h, 0, 0, data.camera.width, h);
  }

  displayEl.width = data.display.width;
  displayEl.height = data.display.height;
  const displayImage = new ImageData(Math.max(1, data.display.width),
                                     Math.max(1, data.display.height));
  let decodedOffset = -1;
  // The display's words are blue, green, red, alpha bytes; the panel shows their colour (a
  // display is a screen: what is drawn there is seen whatever its alpha).
  function drawDisplay() {
    const offset = displayOffset[index];
    if (offset !== decodedOffset) {
      const px = displayImage.data;
      const total = data.display.width * data.display.height;
      let at = offset, filled = 0;
      const leb = () => {
        let v = 0, shift = 0, b;
        do { b = runs[at++]; v += (b & 127) * 2 ** shift; shift += 7; } while (b & 128);
        return v;
      };
      while (filled < total && at < runs.length) {
        const n = leb();
        const word = data.display.palette[leb()];
        const r = (word >>> 16) & 255, g = (word >>> 8) & 255, b = word & 255;
        for (let i = filled; i < filled + n && i < total; i++) {
          px[4 * i] = r; px[4 * i + 1] = g; px[4 * i + 2] = b; px[4 * i + 3] = 255;
        }
        filled += n;
      }
      decodedOffset = offset;
    }
    if (data.display.width > 0) displayEl.getContext("2d").putImageData(displayImage, 0, 0);
  }

  // --- Charts over time, with a cursor at this step. ------------------------------------------
  const charts = [
    { el: speedsEl, series: [[S.omega_left_rad_s, "#1f5fbf"], [S.omega_right_rad_s, "#c8321e"]],
      lo: -data.robot.max_wheel_speed_rad_s, hi: data.robot.max_wheel_speed_rad_s },
    { el: distanceEl, series: [[S.distance_mm, "#333"]], lo: 0,
      hi: Math.max(1, ...Array.from(S.distance_mm).filter((v) => !Number.isNaN(v))) },
  ];
  function drawChartBase(c) {
    const dpr = window.devicePixelRatio || 1;
    const w = c.el.clientWidth, h = c.el.clientHeight;
    c.base = document.createElement("canvas");
    c.base.width = c.el.width = Math.max(1, Math.round(w * dpr));
    c.base.height = c.el.height = Math.max(1, Math.round(h * dpr));
    const ctx = c.base.getContext("2d");
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const pad = 4;
    c.xOf = (t) => pad + (w - 2 * pad) * (endTime > 0 ? t / endTime : 0);
    const yOf = (v) => h - pad - (h - 2 * pad) * (v - c.lo) / (c.hi - c.lo || 1);
    ctx.fillStyle = "#888";
    ctx.font = "10px sans-serif";
    ctx.fillText(String(+c.hi.toPrecision(3)), pad + 2, pad + 9);
    ctx.fillText(String(+c.lo.toPrecision(3)), pad + 2, h - pad - 2);
    if (c.lo < 0 && c.hi > 0) {
      ctx.strokeStyle = "#ddd";
      ctx.beginPath();
      ctx.moveTo(pad, yOf(0));
      ctx.lineTo(w - pad, yOf(0));
      ctx.stroke();
    }
    // At most about two points per pixel: a long run still draws quickly.
    const every = Math.max(1, Math.floor(count / (2 * w)));
    for (const [values, colour] of c.series) {
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1;
      ctx.beginPath();
      let pen = false;
      for (let i = 0; i < count; i += every) {
        const v = values[i];
        if (Number.isNaN(v)) { pen = false; continue; }
        const u = c.xOf(S.time_s[i]), y = yOf(v);
        if (pen) ctx.lineTo(u, y); else ctx.moveTo(u, y);
        pen = true;
      }
      ctx.stroke();
    }
  }
  function drawChart(c) {
    const ctx = c.el.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, c.el.width, c.el.height);
    ctx.drawImage(c.base, 0, 0);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.strokeStyle = "#e08000";
    ctx.lineWidth = 1.5;
    const u = c.xOf(S.time_s[index]);
    ctx.beginPath();
    ctx.moveTo(u, 0);
    ctx.lineTo(u, c.el.height / dpr);
    ctx.stroke();
  }

  // --- The summary's figures. -----------------------------------------------------------------
  (function fillFigures() {
    const s = data.summary;
    const mm = (v) => (v === null ? "not measured" : v.toFixed(1) + " mm");
    const rows = [
      ["Steps", s.steps + (data.stride > 1 ? " (every " + data.stride + "th shown)" : "")],
      ["Robot time", s.robot_time_s.toFixed(3) + " s"],
      ["Ended by", s.end_reason],
      ["Distance travelled", s.distance_travelled_m.toFixed(3) + " m"],
      ["Laps", s.laps_counted ? s.laps_completed + " (" + s.lap_fraction.toFixed(2) + ")"
                              : "not counted"],
      ["Mean distance to the line", mm(s.mean_distance_mm)],
      ["Max distance to the line", mm(s.max_distance_mm)],
      ["No line in view", s.line_lost_s.toFixed(3) + " s"],
    ];
    if (s.started_off_line) rows.push(["Warning", "started far from every line"]);
    if (s.left_floor) rows.push(["Warning", "left the floor"]);
    const table = document.getElementById("figures");
    for (const [k, v] of rows) {
      const tr = table.insertRow();
      tr.insertCell().textContent = k;
      tr.insertCell().textContent = v;
    }
  })();

  // --- Layout, drawing, state. ----------------------------------------------------------------
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const box = floorEl.parentElement;
    const ratio = data.floor.size_x_m / data.floor.size_z_m;  // height over width
    let w = box.clientWidth;
    let h = w * ratio;
    const maxH = Math.max(200, window.innerHeight * 0.7);
    if (h > maxH) { h = maxH; w = h / ratio; }
    floorEl.style.width = w + "px";
    floorEl.style.height = h + "px";
    floorEl.width = Math.max(1, Math.round(w * dpr));
    floorEl.height = Math.max(1, Math.round(h * dpr));
    view.scale = w / data.floor.size_z_m;
    charts.forEach(drawChartBase);
    draw();
  }

  function draw() {
    drawFloor();
    drawCamera();
    drawDisplay();
    charts.forEach((c) => c.base && drawChart(c));
    slider.value = String(index);
    clock.textContent = "t = " + S.time_s[index].toFixed(3) + " s, step " + S.step[index];
    const d = root.dataset;
    d.index = String(index);
    d.step = String(S.step[index]);
    d.timeS = String(S.time_s[index]);
    d.xM = String(S.x_m[index]);
    d.zM = String(S.z_m[index]);
    d.headingRad = String(S.heading_rad[index]);
    d.frame = String(frameOfStep[index]);
    d.playing = String(playing);
    d.speed = speedSelect.value;
  }

  function show(i) {
    index = Math.min(last, Math.max(0, i));
    draw();
  }

  function setPlaying(on) {
    playing = on && last > 0;
    playButton.textContent = playing ? "Pause" : "Play";
    if (playing) {
      if (index >= last) index = 0;
      playTime = S.time_s[index];
      lastTick = performance.now();
      requestAnimationFrame(tick);
    }
    root.dataset.playing = String(playing);
  }

  function tick(now) {
    if (!playing) return;
    playTime += Math.max(0, now - lastTick) / 1000 * Number(speedSelect.value);
    lastTick = now;
    let i = index;
    while (i < last && S.time_s[i + 1] <= playTime) i++;
    if (i !== index) show(i);
    if (index >= last) { setPlaying(false); return; }
    requestAnimationFrame(tick);
  }

  slider.addEventListener("input", () => { setPlaying(false); show(Number(slider.value)); });
  playButton.addEventListener("click", () => setPlaying(!playing));
  document.getElementById("back").addEventListener("click", () => { setPlaying(false); show(index - 1); });
  document.getElementById("forward").addEventListener("click", () => { setPlaying(false); show(index + 1); });
  speedSelect.addEventListener("change", () => { root.dataset.speed = speedSelect.value; });
  document.addEventListener("keydown", (e) => {
    if (e.target === speedSelect) return;
    if (e.key === "ArrowRight") { setPlaying(false); show(index + 1); }
    else if (e.key === "ArrowLeft") { setPlaying(false); show(index - 1); }
    else if (e.key === "Home") { setPlaying(false); show(0); }
    else if (e.key === "End") { setPlaying(false); show(last); }
    else if (e.key === " ") { setPlaying(!playing); }
    else return;
    e.preventDefault();
  });
  window.addEventListener("resize", layout);

  layout();
  root.dataset.ready = "true";
})();
