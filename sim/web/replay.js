// The replay page: reads the run's data embedded in the page and shows step k of it. Every
// drawing is a function of the current step alone, so the slider, the keys and playback only
// set the step. The state is mirrored in data attributes of #replay for tests.
"use strict";
(function () {
  const root = document.getElementById("replay");
  const data = JSON.parse(document.getElementById("run-data").textContent);

  const S = Draw.stepColumns(data.steps);
  const count = data.steps.count;
  const last = count - 1;
  const endTime = S.time_s[last];
  const frameOfStep = Draw.doubles(data.camera.frame_of_step);
  const displayOffset = Draw.doubles(data.display.offset_of_step);
  const runs = Draw.bytes(data.display.runs);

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

  // --- The header: what was run, how, and where its files are. --------------------------------
  const run = data.run;
  const noise = run.camera_noise > 0 || run.wheel_speed_noise > 0
    ? "seed " + run.seed + " (camera " + run.camera_noise + ", wheel speed " +
      run.wheel_speed_noise + ")"
    : "off (seed " + run.seed + ")";
  const settings = run.settings.length ? run.settings.join(", ") : "as in the world file";
  document.getElementById("world").textContent = data.world;
  document.getElementById("controller").textContent = run.controller || "unknown";
  document.getElementById("seed").textContent = noise;
  document.getElementById("settings").textContent = settings;
  document.getElementById("folder").textContent = run.folder || "unknown";
  document.title = "Replay: " + data.world + " | " + (run.controller || "controller") +
    " | noise " + noise + " | " + settings + " | " + run.folder;
  slider.max = String(last);

  // The gate's crossings, and the step at or just after each one.
  const crossings = data.laps.crossings_s;
  function stepAtTime(t) {
    let lo = 0, hi = last;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (S.time_s[mid] < t - 1e-9) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  function nearestStep(t) {
    const i = stepAtTime(t);
    return i > 0 && t - S.time_s[i - 1] <= S.time_s[i] - t ? i - 1 : i;
  }
  // Periods without the line in view: [start, end) robot times of runs of frames with 9 line
  // pixels or fewer (a step with no frame keeps the last frame's state).
  const lostPeriods = [];
  {
    let lost = false, since = 0;
    for (let i = 1; i <= last; i++) {
      const p = S.line_pixels[i];
      const now = p < 0 ? lost : p <= 9;
      if (now && !lost) since = S.time_s[i - 1];
      if (!now && lost) lostPeriods.push([since, S.time_s[i - 1]]);
      lost = now;
    }
    if (lost) lostPeriods.push([since, S.time_s[last]]);
  }

  // --- The floor, seen from above: z to the right, x up. -------------------------------------
  const floorImage = new Image();
  let floorReady = !data.floor.png;
  floorImage.onload = () => { floorReady = true; draw(); };
  if (data.floor.png) floorImage.src = "data:image/png;base64," + data.floor.png;

  let view = Draw.floorFrame(data.floor, 1);  // pixels per metre on the floor canvas: view.scale
  const toScreen = (x, z) => view.to(x, z);
  const arrow = Draw.arrow;

  function drawFloor() {
    const ctx = floorEl.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const w = floorEl.width / dpr, h = floorEl.height / dpr;
    ctx.clearRect(0, 0, w, h);
    if (floorReady && data.floor.png) ctx.drawImage(floorImage, 0, 0, w, h);
    const lw = Draw.lineWidth(w);

    // The path so far.
    Draw.path(ctx, view, S.x_m, S.z_m, 0, index, "rgba(20, 20, 20, 0.85)", lw);

    // Where the gate was crossed so far: numbered dots (0 is a start on the gate).
    ctx.font = "bold 11px sans-serif";
    crossings.forEach((t, k) => {
      const i = stepAtTime(t);
      if (i > index) return;
      const [u, v] = toScreen(S.x_m[i], S.z_m[i]);
      ctx.fillStyle = "#1a9c3a";
      ctx.beginPath();
      ctx.arc(u, v, lw * 2.5, 0, 2 * Math.PI);
      ctx.fill();
      if (k > 0) {
        ctx.fillStyle = "#0d5c20";
        ctx.fillText("lap " + k, u + lw * 4, v - lw * 3);
      }
    });
    // The end of the run: a red square where the robot stopped.
    {
      const [eu, ev] = toScreen(S.x_m[last], S.z_m[last]);
      const e = Math.max(5, lw * 3);
      ctx.strokeStyle = "#c81e1e";
      ctx.lineWidth = lw * 1.5;
      ctx.strokeRect(eu - e, ev - e, 2 * e, 2 * e);
    }

    // The start: a ring with the start heading.
    const [su, sv] = toScreen(S.x_m[0], S.z_m[0]);
    const r0 = Math.max(5, data.robot.body_radius_m * view.scale * 0.6);
    ctx.strokeStyle = "#1a9c3a";
    ctx.lineWidth = lw * 1.5;
    ctx.beginPath();
    ctx.arc(su, sv, r0, 0, 2 * Math.PI);
    ctx.stroke();
    arrow(ctx, su, sv, S.heading_rad[0], r0 * 2.2, "#1a9c3a", lw * 1.5);

    // The start/finish gate: a chequered bar across the line.
    const g = data.laps.gate;
    if (g) {
      const [gu, gv] = toScreen(g.x_m, g.z_m);
      const au = -Math.cos(g.heading_rad), av = Math.sin(g.heading_rad);  // across the line
      const half = Math.max(10, 2.5 * g.line_width_m * view.scale);
      for (let k = 0; k < 6; k++) {
        const t0 = -half + (2 * half * k) / 6, t1 = -half + (2 * half * (k + 1)) / 6;
        ctx.strokeStyle = k % 2 ? "#fff" : "#000";
        ctx.lineWidth = lw * 2.5;
        ctx.lineCap = "butt";
        ctx.beginPath();
        ctx.moveTo(gu + au * t0, gv + av * t0);
        ctx.lineTo(gu + au * t1, gv + av * t1);
        ctx.stroke();
      }
    }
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
    Draw.robot(ctx, ru, rv, rr, h0, lw, "rgba(40, 70, 160, 0.55)", "#142850");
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
    Draw.cameraFrame(cameraEl, sheetOf(index), frameOfStep[index], data.camera);
  }

  displayEl.width = data.display.width;
  displayEl.height = data.display.height;
  const displayImage = new ImageData(Math.max(1, data.display.width),
                                     Math.max(1, data.display.height));
  let decodedOffset = -1;
  function drawDisplay() {
    const offset = displayOffset[index];
    if (offset !== decodedOffset) {
      Draw.decodeDisplay(displayImage.data, runs, offset, data.display);
      decodedOffset = offset;
    }
    if (data.display.width > 0) displayEl.getContext("2d").putImageData(displayImage, 0, 0);
  }

  // --- Charts over time, with a cursor at this step. ------------------------------------------
  // Each chart: a value axis on the left and a time axis below, both with labelled ticks; the
  // periods without the line in view shaded; the gate's crossings as dashed green lines.
  function finite(values) {
    return Array.from(values).filter((v) => Number.isFinite(v));
  }
  const label = Draw.label;

  const limit = data.robot.max_wheel_speed_rad_s;
  // Step 0 (the start, before any command) left out: its zeros would set the scale.
  const speeds = finite(S.omega_left_rad_s.subarray(1)).concat(finite(S.omega_right_rad_s.subarray(1)));
  let speedLo = speeds.length ? Math.min(...speeds) : -1;
  let speedHi = speeds.length ? Math.max(...speeds) : 1;
  {
    // Scaled to the data with a margin; a limit the data comes near is brought into view.
    const pad = Math.max(0.1, (speedHi - speedLo) * 0.1);
    speedLo -= pad;
    speedHi += pad;
    if (speedHi > 0.8 * limit) speedHi = Math.max(speedHi, limit * 1.05);
    if (speedLo < -0.8 * limit) speedLo = Math.min(speedLo, -limit * 1.05);
  }
  const limitsShown = [limit, -limit].filter((v) => v >= speedLo && v <= speedHi);
  document.getElementById("limit-label").textContent = "limit \u00b1" + label(limit) +
    (limitsShown.length ? "" : " (off scale)");
  const distances = finite(S.distance_mm);
  const lapLines = crossings.map((t, k) => ({ t, colour: "#1a9c3a", textColour: "#0d5c20",
                                                text: k > 0 ? "lap " + k : "" }));
  const charts = [
    { el: speedsEl, lo: speedLo, hi: speedHi, hlines: limitsShown.map((v) => ({ v, colour: "#b03060" })),
      series: [[S.omega_left_rad_s, "#1f5fbf"], [S.omega_right_rad_s, "#c8321e"]] },
    { el: distanceEl, lo: 0, hi: Math.max(1, ...distances) * 1.05, hlines: [],
      series: [[S.distance_mm, "#333"]] },
  ];
  // Each chart drawn once for the whole run; a step draws it again with the cursor.
  function drawChartBase(c) {
    c.picture = Draw.chartPicture(c.el, {
      lo: c.lo, hi: c.hi, t0: 0, t1: endTime, shade: lostPeriods, hlines: c.hlines,
      vlines: lapLines,
      series: c.series.map(([v, colour]) => ({ t: S.time_s, v, n: count, colour })),
    });
  }

  // --- The summary's figures. -----------------------------------------------------------------
  function lapRows(s) {
    const times = s.lap_times_s || [];
    if (!times.length) return s.laps_counted ? [["Lap times", "no lap completed"]] : [];
    if (!s.laps_counted) return [["Finish", times[0].toFixed(3) + " s"]];
    const rows = times.slice(0, 20).map((t, k) => ["Lap " + (k + 1), t.toFixed(3) + " s" +
      (t === s.best_lap_s && times.length > 1 ? " (best)" : "")]);
    if (times.length > 20) rows.push(["...", (times.length - 20) + " more laps"]);
    return rows;
  }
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
      ...lapRows(s),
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
    const maxH = Math.max(200, window.innerHeight * 0.62);
    if (h > maxH) { h = maxH; w = h / ratio; }
    floorEl.style.width = w + "px";
    floorEl.style.height = h + "px";
    floorEl.width = Math.max(1, Math.round(w * dpr));
    floorEl.height = Math.max(1, Math.round(h * dpr));
    view = Draw.floorFrame(data.floor, w / data.floor.size_z_m);
    charts.forEach(drawChartBase);
    draw();
  }

  function draw() {
    drawFloor();
    drawCamera();
    drawDisplay();
    charts.forEach((c) => c.picture && Draw.cursor(c.picture, S.time_s[index]));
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
    d.laps = String(crossings.length);
    d.playing = String(playing);
    d.speed = speedSelect.value;
  }

  function show(i) {
    index = Math.min(last, Math.max(0, i));
    draw();
  }

  function setPlaying(on) {
    if (playing && !on) remember();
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

  // The time in the URL (#t=12.5), so that a link shows a moment.
  function timeFromHash() {
    const m = /(?:^#|&)t=([0-9]*\.?[0-9]+)/.exec(location.hash);
    return m ? Number(m[1]) : null;
  }
  function remember() {
    history.replaceState(null, "", "#t=" + S.time_s[index].toFixed(3));
  }
  window.addEventListener("hashchange", () => {
    const t = timeFromHash();
    if (t !== null) { setPlaying(false); show(nearestStep(t)); }
  });

  slider.addEventListener("input", () => { setPlaying(false); show(Number(slider.value)); });
  slider.addEventListener("change", remember);
  playButton.addEventListener("click", () => setPlaying(!playing));
  document.getElementById("back").addEventListener("click", () => { setPlaying(false); show(index - 1); remember(); });
  document.getElementById("forward").addEventListener("click", () => { setPlaying(false); show(index + 1); remember(); });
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
    if (!playing) remember();
  });
  window.addEventListener("resize", layout);

  // Open at the time the URL names, else at the first step with a camera frame (before it the
  // camera shows only grey and the display black).
  const askedTime = timeFromHash();
  if (askedTime !== null) {
    index = nearestStep(askedTime);
  } else {
    index = 0;
    while (index < last && frameOfStep[index] < 0) index++;
  }
  layout();
  root.dataset.ready = "true";
})();
