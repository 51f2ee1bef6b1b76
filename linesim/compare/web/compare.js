// The compare page: two runs of one world, each as its replay page carries it, shown together
// under one slider. The slider walks the longer run's steps; each run shows its step at that
// robot time (its last one once it has ended). The state is mirrored in data attributes of
// #compare for tests.
"use strict";
(function () {
  const root = document.getElementById("compare");
  const data = JSON.parse(document.getElementById("compare-data").textContent);
  const colours = { a: "#1f5fbf", b: "#e07000" };

  // One run: its step columns, frames and display content, decoded as the replay page does.
  function decode(d, key) {
    const S = Draw.stepColumns(d.steps);
    const run = { key, d, S, last: d.steps.count - 1, frameOfStep: Draw.doubles(d.camera.frame_of_step),
                  displayOffset: Draw.doubles(d.display.offset_of_step), runs: Draw.bytes(d.display.runs),
                  decodedOffset: -1, index: 0 };
    run.sheets = d.camera.sheets.map((b64) => {
      const img = new Image();
      img.onload = () => { img.ready = true; draw(); };
      if (b64) img.src = "data:image/png;base64," + b64;
      return img;
    });
    run.cameraEl = document.getElementById("camera-" + key);
    run.displayEl = document.getElementById("display-" + key);
    run.cameraEl.width = d.camera.width;
    run.cameraEl.height = d.camera.height;
    run.displayEl.width = d.display.width;
    run.displayEl.height = d.display.height;
    run.displayImage = new ImageData(Math.max(1, d.display.width), Math.max(1, d.display.height));
    return run;
  }
  const A = decode(data.a, "a");
  const B = decode(data.b, "b");
  const runs = [A, B];
  const master = A.last >= B.last ? A : B;
  const last = master.last;
  const endTime = Math.max(A.S.time_s[A.last], B.S.time_s[B.last]);

  // The step of `run` at robot time t: the last one at or before it.
  function indexAt(run, t) {
    let lo = 0, hi = run.last;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (run.S.time_s[mid] <= t + 1e-9) lo = mid; else hi = mid - 1;
    }
    return lo;
  }

  // --- Header and the summaries side by side. -------------------------------------------------
  function describe(d, folder) {
    const r = d.run;
    const noise = r.camera_noise > 0 || r.wheel_speed_noise > 0
      ? "noise seed " + r.seed + " (camera " + r.camera_noise + ", wheel speed " + r.wheel_speed_noise + ")"
      : "noise off";
    const settings = r.settings.length ? r.settings.join(", ") : "settings as in the world file";
    return [r.controller || "unknown controller", noise, settings, folder].join(" | ");
  }
  document.getElementById("world").textContent = data.a.world;
  document.getElementById("a-info").textContent = describe(data.a, data.a_folder);
  document.getElementById("b-info").textContent = describe(data.b, data.b_folder);
  document.title = "Compare: " + data.a.world + " | A " + data.a_folder + " | B " + data.b_folder;

  (function fillFigures() {
    const a = data.a.summary, b = data.b.summary;
    const fixed = (n, unit) => (v) => (v === null || v === undefined ? "none" : v.toFixed(n) + unit);
    const rows = [
      ["Steps", (s) => s.steps, String],
      ["Robot time", (s) => s.robot_time_s, fixed(3, " s")],
      ["Distance travelled", (s) => s.distance_travelled_m, fixed(3, " m")],
      ["Laps", (s) => (s.laps_counted ? s.lap_fraction : null), fixed(2, "")],
      ["Best lap", (s) => s.best_lap_s, fixed(3, " s")],
      ["First lap", (s) => s.first_lap_s, fixed(3, " s")],
      ["Mean distance to the line", (s) => s.mean_distance_mm, fixed(2, " mm")],
      ["Max distance to the line", (s) => s.max_distance_mm, fixed(2, " mm")],
      ["No line in view", (s) => s.line_lost_s, fixed(3, " s")],
    ];
    const body = document.querySelector("#figures tbody");
    for (const [name, get, fmt] of rows) {
      const va = get(a), vb = get(b);
      const tr = body.insertRow();
      tr.insertCell().textContent = name;
      tr.insertCell().textContent = fmt(va);
      tr.insertCell().textContent = fmt(vb);
      const both = typeof va === "number" && typeof vb === "number";
      const diff = both ? vb - va : null;
      tr.insertCell().textContent = both ? (diff > 0 ? "+" : "") + fmt(diff) : (va === vb ? "" : "differs");
      if (!both ? va !== vb : diff !== 0) tr.className = "differs";
    }
  })();

  // --- The floor with both paths and both robots. ---------------------------------------------
  const floorEl = document.getElementById("floor");
  const floor = data.a.floor;
  const floorImage = new Image();
  let floorReady = !floor.png;
  floorImage.onload = () => { floorReady = true; draw(); };
  if (floor.png) floorImage.src = "data:image/png;base64," + floor.png;
  let view = Draw.floorFrame(floor, 1);

  function drawFloor() {
    const ctx = floorEl.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const w = floorEl.width / dpr, h = floorEl.height / dpr;
    ctx.clearRect(0, 0, w, h);
    if (floorReady && floor.png) ctx.drawImage(floorImage, 0, 0, w, h);
    const lw = Draw.lineWidth(w);
    for (const run of runs) {
      const S = run.S, i = run.index;
      ctx.globalAlpha = 0.9;
      Draw.path(ctx, view, S.x_m, S.z_m, 0, i, colours[run.key], lw);
      ctx.globalAlpha = 1;
      const [u, v] = view.to(S.x_m[i], S.z_m[i]);
      const r = Math.max(4, run.d.robot.body_radius_m * view.scale);
      Draw.robot(ctx, u, v, r, S.heading_rad[i], lw, colours[run.key] + "99", colours[run.key]);
    }
  }

  // --- Camera frames and displays. --------------------------------------------------------------
  function drawPanels(run) {
    const d = run.d;
    const f = run.frameOfStep[run.index];
    const img = f < 0 ? null : run.sheets[Math.floor(f / d.camera.per_sheet)];
    Draw.cameraFrame(run.cameraEl, img, f, d.camera);
    const offset = run.displayOffset[run.index];
    if (offset !== run.decodedOffset) {
      Draw.decodeDisplay(run.displayImage.data, run.runs, offset, d.display);
      run.decodedOffset = offset;
    }
    if (d.display.width > 0) run.displayEl.getContext("2d").putImageData(run.displayImage, 0, 0);
  }

  // --- Charts: both runs overlaid on one time axis. ---------------------------------------------
  function range(arrays) {
    let lo = Infinity, hi = -Infinity;
    for (const a of arrays) for (let i = 1; i < a.length; i++) {
      if (Number.isFinite(a[i])) { lo = Math.min(lo, a[i]); hi = Math.max(hi, a[i]); }
    }
    if (!(hi >= lo)) return [0, 1];
    const pad = Math.max(0.1, (hi - lo) * 0.08);
    return [lo - pad, hi + pad];
  }
  const speedRange = range([A.S.omega_left_rad_s, A.S.omega_right_rad_s, B.S.omega_left_rad_s, B.S.omega_right_rad_s]);
  const distRange = range([A.S.distance_mm, B.S.distance_mm]);
  const charts = [
    { el: document.getElementById("speeds"), lo: speedRange[0], hi: speedRange[1],
      series: [[A, "omega_left_rad_s", []], [A, "omega_right_rad_s", [4, 3]],
               [B, "omega_left_rad_s", []], [B, "omega_right_rad_s", [4, 3]]] },
    { el: document.getElementById("distance"), lo: Math.min(0, distRange[0]), hi: distRange[1],
      series: [[A, "distance_mm", []], [B, "distance_mm", []]] },
  ];
  // Each chart drawn once for both runs; a step draws it again with the cursor. The first
  // difference of Robot.m is a purple line.
  function drawChartBase(c) {
    c.picture = Draw.chartPicture(c.el, {
      lo: c.lo, hi: c.hi, t0: 0, t1: endTime,
      vlines: data.divergence ? [{ t: data.divergence.time_s, colour: "#8a2be2" }] : [],
      series: c.series.map(([run, name, dash]) => ({ t: run.S.time_s, v: run.S[name], n: run.last + 1,
                                                     colour: colours[run.key], dash })),
    });
  }

  // --- State, layout and controls. -------------------------------------------------------------
  const slider = document.getElementById("slider");
  const playButton = document.getElementById("play");
  const speedSelect = document.getElementById("speed");
  const clock = document.getElementById("clock");
  const divergeButton = document.getElementById("diverge");
  const divergenceNote = document.getElementById("divergence");
  slider.max = String(last);
  let index = 0, playing = false, playTime = 0, lastTick = 0;

  if (data.divergence) {
    divergenceNote.textContent = "Robot.m row " + data.divergence.row + " (t = " +
      data.divergence.time_s.toFixed(3) + " s) is the first that differs";
  } else {
    divergeButton.disabled = true;
    divergenceNote.textContent = "Robot.m is the same in both runs";
  }

  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const box = floorEl.parentElement;
    const ratio = floor.size_x_m / floor.size_z_m;
    let w = box.clientWidth, h = w * ratio;
    const maxH = Math.max(200, window.innerHeight * 0.62);
    if (h > maxH) { h = maxH; w = h / ratio; }
    floorEl.style.width = w + "px";
    floorEl.style.height = h + "px";
    floorEl.width = Math.max(1, Math.round(w * dpr));
    floorEl.height = Math.max(1, Math.round(h * dpr));
    view = Draw.floorFrame(floor, w / floor.size_z_m);
    charts.forEach(drawChartBase);
    draw();
  }

  function draw() {
    const t = master.S.time_s[index];
    for (const run of runs) run.index = indexAt(run, t);
    drawFloor();
    runs.forEach(drawPanels);
    charts.forEach((c) => c.picture && Draw.cursor(c.picture, master.S.time_s[index]));
    slider.value = String(index);
    clock.textContent = "t = " + t.toFixed(3) + " s, step " + master.S.step[index];
    const d = root.dataset;
    d.index = String(index);
    d.timeS = String(t);
    for (const run of runs) {
      const k = run.key, S = run.S, i = run.index;
      d[k + "Step"] = String(S.step[i]);
      d[k + "TimeS"] = String(S.time_s[i]);
      d[k + "XM"] = String(S.x_m[i]);
      d[k + "ZM"] = String(S.z_m[i]);
      d[k + "HeadingRad"] = String(S.heading_rad[i]);
      d[k + "Frame"] = String(run.frameOfStep[i]);
    }
    d.playing = String(playing);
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
      playTime = master.S.time_s[index];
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
    while (i < last && master.S.time_s[i + 1] <= playTime) i++;
    if (i !== index) show(i);
    if (index >= last) { setPlaying(false); return; }
    requestAnimationFrame(tick);
  }
  slider.addEventListener("input", () => { setPlaying(false); show(Number(slider.value)); });
  playButton.addEventListener("click", () => setPlaying(!playing));
  document.getElementById("back").addEventListener("click", () => { setPlaying(false); show(index - 1); });
  document.getElementById("forward").addEventListener("click", () => { setPlaying(false); show(index + 1); });
  divergeButton.addEventListener("click", () => {
    setPlaying(false);
    show(indexAt(master, data.divergence.time_s));
  });
  document.addEventListener("keydown", (e) => {
    if (e.target === speedSelect) return;
    if (e.key === "ArrowRight") { setPlaying(false); show(index + 1); }
    else if (e.key === "ArrowLeft") { setPlaying(false); show(index - 1); }
    else if (e.key === " ") { setPlaying(!playing); }
    else return;
    e.preventDefault();
  });
  window.addEventListener("resize", layout);

  // Open on the first step with a camera frame in both runs.
  while (index < last && (A.frameOfStep[indexAt(A, master.S.time_s[index])] < 0 ||
                          B.frameOfStep[indexAt(B, master.S.time_s[index])] < 0)) index++;
  layout();
  root.dataset.ready = "true";
})();
