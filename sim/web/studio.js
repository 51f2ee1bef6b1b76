// The studio's page. Everything it shows of a world comes from the server, which computes it
// with the world's own code: the lines' geometry (/api/check), the floor (/api/floor), the
// camera's view (/api/camera). The page keeps only the track being edited (a list of segments)
// and turns it into world text. State for tests is mirrored in data attributes of <body>.
"use strict";
(function () {
  const token = new URLSearchParams(location.search).get("token") || "";
  const $ = (id) => document.getElementById(id);
  const api = (path, params) => {
    const q = new URLSearchParams({ token });
    for (const [k, v] of Object.entries(params || {})) for (const one of [].concat(v)) q.append(k, one);
    return path + "?" + q.toString();
  };
  const status = (text, bad) => { $("status").textContent = text; $("status").className = bad ? "error" : ""; };
  async function call(path, params, body, as) {
    const r = await fetch(api(path, params), body === undefined ? {} : { method: "POST", body });
    if (!r.ok) {
      let msg = r.status + "";
      try { msg = (await r.json()).error; } catch (e) { /* not JSON */ }
      throw new Error(msg);
    }
    return as === "blob" ? r.blob() : as === "text" ? r.text() : r.json();
  }

  // --- Tabs ------------------------------------------------------------------------------------
  function show(which) {
    $("track-view").hidden = which !== "track";
    $("live-view").hidden = which !== "live";
    $("tab-track").className = which === "track" ? "on" : "";
    $("tab-live").className = which === "live" ? "on" : "";
  }
  $("tab-track").onclick = () => show("track");
  $("tab-live").onclick = () => show("live");

  // --- The track being edited ------------------------------------------------------------------
  const fresh = () => ({
    floor: { size: [1.6, 1.6], center: [0.3, -0.3] },
    start: [0, 0, 0],   // x, z [m], heading [deg]
    duration: 20,
    segments: [],
    markers: [],  // side markers, kept as opened or generated: [{at_m, side}]
    base: null,   // the file the track was opened from: a save keeps its other fields
    baseLine: 0,
  });
  let model = fresh();
  let undo = [], redo = [];
  let geometry = null;   // the server's answer for the current model
  let floorImage = null;
  let selected = -1;

  // 12 significant digits: a track opened or generated is written back as it was read (the rule
  // sets' checks allow 1e-9 m), and 0.1 + 0.2 is written 0.3.
  const num = (v) => String(Number(Number(v).toPrecision(12)));
  const segmentField = (s) => s.kind === "arc" ? `arc: ${num(s.angle)}, radius: ${num(s.radius)}`
    : s.kind === "corner" ? `corner: ${num(s.angle)}` : `${s.kind}: ${num(s.length)}`;
  const short = (v) => String(Math.round(v * 10000) / 10000);
  const segmentLabel = (s) => s.kind === "arc" ? `arc ${short(s.angle)} deg r ${short(s.radius)} m`
    : s.kind === "corner" ? `corner ${short(s.angle)} deg` : `${s.kind} ${short(s.length)} m`;
  function worldText(m) {
    const segs = m.segments.map((s) => `      - {${segmentField(s)}, color: ${s.color}, width: ${num(s.width)}}`);
    const start = `{x: ${num(m.start[0])}, z: ${num(m.start[1])}, heading: ${num(m.start[2])}}`;
    return "# Drawn in linesim studio.\n" +
      `duration: ${num(m.duration)}\n` +
      `floor: {size: [${num(m.floor.size[0])}, ${num(m.floor.size[1])}], center: [${num(m.floor.center[0])}, ${num(m.floor.center[1])}]}\n` +
      (segs.length ? `lines:\n  - start: ${start}\n    segments:\n${segs.join("\n")}\n` +
        ((m.markers || []).length ? `    markers:\n${m.markers.map((k) => `      - {at: ${num(k.at_m)}, side: ${k.side}}`).join("\n")}\n` : "")
        : "lines: []\n") +
      `robot:\n  start: ${start}\n`;
  }
  function change(mutate) {
    undo.push(JSON.stringify(model));
    redo = [];
    mutate();
    refresh();
  }
  function restore(from, to) {
    if (!from.length) return;
    dragAt = null;   // a drag position not yet applied is not applied over the restored track
    to.push(JSON.stringify(model));
    model = JSON.parse(from.pop());
    refresh();
  }
  $("undo").onclick = () => restore(undo, redo);
  $("redo").onclick = () => restore(redo, undo);
  $("delete").onclick = () => { if (model.segments.length) change(() => model.segments.pop()); };
  $("new").onclick = () => change(() => { model = fresh(); });
  document.addEventListener("keydown", (e) => {
    if ($("track-view").hidden || e.target.tagName === "INPUT") return;
    if ((e.ctrlKey || e.metaKey) && e.key === "z") { restore(undo, redo); e.preventDefault(); }
    if ((e.ctrlKey || e.metaKey) && e.key === "y") { restore(redo, undo); e.preventDefault(); }
    if (e.key === "Backspace" || e.key === "Delete") $("delete").onclick();
    if (e.key === "s" && !e.ctrlKey) document.querySelector("input[value=straight]").checked = true;
    if (e.key === "a" && !e.ctrlKey) document.querySelector("input[value=arc]").checked = true;
    if (e.key === "c" && !e.ctrlKey) document.querySelector("input[value=corner]").checked = true;
    if (e.key === "g" && !e.ctrlKey) document.querySelector("input[value=gap]").checked = true;
  });

  let refreshing = 0;
  async function refresh() {
    const text = worldText(model);
    $("yaml").value = text;
    const mine = ++refreshing;
    delete document.body.dataset.violations;   // not checked yet
    try {
      const g = await call("/api/check", {}, text);
      if (mine !== refreshing) return;
      geometry = g;
      const blob = await call("/api/floor", { px: 640 }, text, "blob");
      if (mine !== refreshing) return;
      const img = new Image();
      img.onload = () => { floorImage = img; drawEditor(); };
      img.src = URL.createObjectURL(blob);
      showCheck();
      cameraView();
      showViolations(text, mine);
    } catch (e) {
      if (mine !== refreshing) return;
      $("check").className = "bad";
      $("check").textContent = e.message;
    }
    drawEditor();
  }
  // The chosen rule set's violations, from the same validator as `linesim check --rules`.
  async function showViolations(text, mine) {
    const name = $("rules").value, list = $("violations");
    if (!name) { list.innerHTML = ""; delete document.body.dataset.violations; return; }
    try {
      const { violations } = await call("/api/rules", { name }, text);
      if (mine !== refreshing) return;
      list.innerHTML = "";
      for (const v of violations) {
        const li = document.createElement("li");
        li.textContent = v.text;
        list.appendChild(li);
      }
      if (!violations.length) {
        const li = document.createElement("li");
        li.className = "ok";
        li.textContent = `keeps the ${name} rules`;
        list.appendChild(li);
      }
      document.body.dataset.violations = violations.length;
    } catch (e) { status(e.message, true); }
  }
  function showCheck() {
    const line = geometry.lines[0];
    document.body.dataset.segments = line ? line.segments.length : 0;
    document.body.dataset.closed = line ? line.closed : false;
    document.body.dataset.markers = line ? line.markers.length : 0;
    $("check").className = "";
    $("check").textContent = line
      ? `${line.segments.length} segments, ${line.length_m.toFixed(3)} m, ${line.closed ? "closed" : "open"}` +
        (line.markers.length ? `, ${line.markers.length} side marker${line.markers.length > 1 ? "s" : ""}` : "")
      : "no line yet: click on the floor to add a segment";
    $("segments").innerHTML = "";
    model.segments.forEach((s, i) => {
      const li = document.createElement("li");
      li.textContent = segmentLabel(s);
      li.className = i === selected ? "sel" : "";
      li.onclick = () => { selected = i; showCheck(); drawEditor(); };
      $("segments").appendChild(li);
    });
    $("cam-s").max = line ? line.length_m : 0;
  }
  let camBusy = false;
  async function cameraView() {
    if (camBusy) return;
    camBusy = true;
    try {
      const blob = await call("/api/camera", { line: 0, s: $("cam-s").value }, worldText(model), "blob");
      $("cam-view").src = URL.createObjectURL(blob);
    } catch (e) { /* the check shows the error */ }
    camBusy = false;
  }
  $("cam-s").oninput = cameraView;

  // Floor <-> canvas: z to the right, x up, as the world draws the floor.
  function frameOf(canvas, floor) {
    const s = Math.min(canvas.width / floor.size_z_m, canvas.height / floor.size_x_m);
    return {
      s,
      to: (x, z) => [(z - floor.z_min_m) * s, (floor.x_max_m - x) * s],
      from: (u, v) => [floor.x_max_m - v / s, floor.z_min_m + u / s],
    };
  }
  function drawEditor() {
    const c = $("editor"), ctx = c.getContext("2d");
    ctx.clearRect(0, 0, c.width, c.height);
    if (!geometry) return;
    const f = frameOf(c, geometry.floor);
    if (floorImage) ctx.drawImage(floorImage, 0, 0, geometry.floor.size_z_m * f.s, geometry.floor.size_x_m * f.s);
    const line = geometry.lines[0];
    const ends = line ? [line.start].concat(line.segments.map((s) => s.end)) : [geometry.robot];
    ends.forEach(([x, z, h], i) => {
      const [u, v] = f.to(x, z);
      ctx.fillStyle = i === selected + 1 ? "#ff6f00" : i === ends.length - 1 ? "#2e7d32" : "#37474f";
      ctx.beginPath();
      ctx.arc(u, v, 5, 0, 2 * Math.PI);
      ctx.fill();
      if (i === ends.length - 1) {   // where the next segment starts, and its direction
        ctx.strokeStyle = "#2e7d32";
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.moveTo(u, v);
        ctx.lineTo(u - 24 * Math.sin(h), v - 24 * Math.cos(h));
        ctx.stroke();
      }
    });
  }
  // Lengths and radii drawn with the mouse snap to 5 mm.
  const snap = (v) => Math.max(0.005, Math.round(v * 200) / 200);
  // A segment from pose (x, z, h) that ends at or beside the floor point (px, pz): a straight's
  // length is the point's distance ahead; an arc of the chosen angle gets the radius that puts
  // its end the point's distance to the side, turning towards the point.
  function segmentTo(pose, px, pz, kind, base) {
    const [x, z, h] = pose;
    const ahead = (px - x) * Math.cos(h) - (pz - z) * Math.sin(h);
    const left = -(px - x) * Math.sin(h) - (pz - z) * Math.cos(h);
    const seg = Object.assign({ color: $("color").value, width: Number($("width").value) || 0.02 }, base || {}, { kind });
    if (kind === "corner") {
      // The turn that faces the point, in steps of 5 degrees.
      const deg = Math.round(Math.atan2(left, ahead) * 180 / Math.PI / 5) * 5;
      if (deg === 0 || Math.hypot(ahead, left) < 0.005) return null;
      seg.angle = deg;
      return seg;
    }
    if (kind === "straight" || kind === "gap") {
      if (ahead < 0.005) return null;
      seg.length = snap(ahead);
      return seg;
    }
    const deg = Math.abs(base && base.angle ? base.angle : Number($("arc-angle").value) || 90);
    const c = 1 - Math.cos(deg * Math.PI / 180);
    if (Math.abs(left) < 0.005 || c < 1e-6) return null;
    seg.radius = snap(Math.abs(left) / c);
    seg.angle = left > 0 ? deg : -deg;
    return seg;
  }
  function floorPoint(e) {
    const c = $("editor"), r = c.getBoundingClientRect();
    const f = frameOf(c, geometry.floor);
    return f.from((e.clientX - r.left - c.clientLeft) * c.width / c.clientWidth,
                  (e.clientY - r.top - c.clientTop) * c.height / c.clientHeight);
  }
  function startPose(i) {
    const line = geometry.lines[0];
    if (!line) return [model.start[0], model.start[1], model.start[2] * Math.PI / 180];
    return i === 0 ? line.start : line.segments[i - 1].end;
  }
  let drag = -1;
  $("editor").addEventListener("mousedown", (e) => {
    if (!geometry) return;
    const [px, pz] = floorPoint(e);
    const line = geometry.lines[0];
    // On a segment's end: drag it (its length or radius follows the mouse).
    if (line) {
      const f = frameOf($("editor"), geometry.floor);
      const [mu, mv] = f.to(px, pz);
      const marker = document.querySelector("input[name=kind]:checked").value === "marker";
      let along = 0;   // the server's lengths of the segments up to this end
      for (let i = 0; i < line.segments.length; i++) {
        along += line.segments[i].length_m;
        const [u, v] = f.to(line.segments[i].end[0], line.segments[i].end[1]);
        if (Math.hypot(u - mu, v - mv) < 8 && marker) {
          // A side marker at this end of a segment, on the side chosen.
          const at = along;
          change(() => { model.markers = (model.markers || []).concat([{ at_m: at, side: $("marker-side").value }]); });
          return;
        }
        if (Math.hypot(u - mu, v - mv) < 8) {
          drag = i;
          document.body.dataset.dragging = i;
          selected = i;
          undo.push(JSON.stringify(model));
          redo = [];
          return;
        }
      }
    }
    const kind = document.querySelector("input[name=kind]:checked").value;
    if (kind === "marker") return;   // markers go on segment ends only
    const seg = segmentTo(startPose(model.segments.length), px, pz, kind);
    if (seg) change(() => { model.segments.push(seg); selected = model.segments.length - 1; });
  });
  // While the server answers for one drag position, newer ones wait: the last one is applied.
  let dragPending = false, dragAt = null;
  function applyDrag() {
    if (drag < 0 || !geometry || dragPending || !dragAt) return;
    const [px, pz] = dragAt;
    dragAt = null;
    const old = model.segments[drag];
    const seg = segmentTo(startPose(drag), px, pz, old.kind, old);
    if (!seg) return;
    model.segments[drag] = seg;
    dragPending = true;
    refresh().then(() => { dragPending = false; applyDrag(); });
  }
  window.addEventListener("mousemove", (e) => {
    if (drag < 0 || !geometry) return;
    dragAt = floorPoint(e);
    applyDrag();
  });
  window.addEventListener("mouseup", (e) => {
    if (drag < 0) return;
    dragAt = floorPoint(e);
    applyDrag();
    const done = () => {
      if (dragPending || dragAt) { setTimeout(done, 20); return; }
      drag = -1;
      delete document.body.dataset.dragging;
    };
    done();
  });

  // --- Files -----------------------------------------------------------------------------------
  async function listFiles() {
    const { files } = await call("/api/files");
    for (const sel of [$("files"), $("live-world")]) {
      const keep = sel.id === "live-world" ? sel.options[0] : null;
      const chosen = sel.value;   // kept chosen when still there
      sel.innerHTML = "";
      if (keep) sel.appendChild(keep);
      for (const f of files) {
        const o = document.createElement("option");
        o.value = o.textContent = f;
        sel.appendChild(o);
      }
      if (chosen && files.includes(chosen)) sel.value = chosen;
    }
  }
  // World text (a file's, or a generated track's) into the editor: its first line becomes the
  // track; `base` is the file a save merges into.
  async function loadWorld(text, base) {
    const g = await call("/api/check", {}, text);
    const line = g.lines[0];
    change(() => {
      model = fresh();
      model.floor = { size: [g.floor.size_x_m, g.floor.size_z_m],
                      center: [g.floor.x_max_m - g.floor.size_x_m / 2, g.floor.z_min_m + g.floor.size_z_m / 2] };
      model.duration = g.duration_s;
      if (line) {
        model.start = [line.start[0], line.start[1], line.start[2] * 180 / Math.PI];
        model.segments = line.segments.map((s) => {
          const color = s.color[2] > 200 && s.color[0] < 100 ? "blue" : s.color[0] > 200 && s.color[1] > 200 ? "yellow" : "red";
          return s.kind === "arc" ? { kind: "arc", angle: s.angle_deg, radius: s.radius_m, color, width: s.width_m }
            : s.kind === "corner" ? { kind: "corner", angle: s.angle_deg, color, width: s.width_m }
            : { kind: s.kind, length: s.length_m, color, width: s.width_m };
        });
      }
      model.markers = line ? line.markers : [];
      model.base = base;
      model.baseLine = 0;
    });
    return g;
  }
  $("open").onclick = async () => {
    const path = $("files").value;
    try {
      const g = await loadWorld(await call("/api/file", { path }, undefined, "text"), path);
      $("save-path").value = path;
      status("opened " + path + (g.lines.length > 1 ? " (its first line is edited; the others are kept)" : ""));
    } catch (e) { status(path + ": " + e.message, true); }
  };
  $("generate").onclick = async () => {
    const rules = $("rules").value || "time-trial";
    $("rules").value = rules;
    const seed = $("gen-seed").value || "1";
    try {
      await loadWorld(await call("/api/generate", { rules, seed }, undefined, "text"), null);
      $("save-path").value = `${rules}-${seed}.yaml`;
      status(`generated a ${rules} track (seed ${seed})`);
      document.body.dataset.generated = `${rules} ${seed}`;
    } catch (e) { status(e.message, true); }
  };
  $("rules").onchange = () => refresh();
  async function listRules() {
    const { rules } = await call("/api/rules");
    for (const r of rules) {
      const o = document.createElement("option");
      o.value = o.textContent = r.name;
      o.title = r.summary;
      $("rules").appendChild(o);
    }
  }
  $("save").onclick = async () => {
    const path = $("save-path").value;
    try {
      // A track opened from a file goes back into that file's own fields (camera, noise, robot,
      // the other lines...); the server merges it.
      const params = model.base ? { path, base: model.base, line: model.baseLine } : { path };
      await call("/api/file", params, worldText(model));
      document.body.dataset.saved = path;
      status("saved " + path);
      listFiles();
    } catch (e) { status(e.message, true); }
  };

  // --- Live runs -------------------------------------------------------------------------------
  let live = null;   // the run being watched
  async function watch(id, folder, worldYaml) {
    show("live");
    live = { id, folder, steps: [], frame: null, display: null, dirty: true, floor: null, geo: null };
    document.body.dataset.liveId = id;
    const source = new EventSource(api("/api/live", { id }));
    source.onmessage = (ev) => {
      const m = JSON.parse(ev.data);
      if (!live || live.id !== id) return;
      for (const s of m.steps) live.steps.push(s);
      if (m.frame) live.frame = m.frame;
      if (m.display) live.display = m.display;
      live.state = m;
      live.folder = m.folder;
      live.dirty = true;
      $("live-pause").textContent = m.paused ? "Resume" : "Pause";
      if (m.finished) {
        source.close();
        document.body.dataset.liveFinished = "true";
        document.body.dataset.liveExit = m.exit_status;
        status(`run ended (exit status ${m.exit_status}): ${m.folder}`);
        // Its replay page: the whole run, from its folder.
        setTimeout(() => { location.href = api("/files/" + m.folder + "/replay.html"); }, 300);
      }
    };
    // The world as run, for the floor: the run folder's world.yaml, written before the first step.
    while (live && live.id === id && !live.steps.length && !(live.state && live.state.finished)) {
      await new Promise((r) => setTimeout(r, 50));
    }
    for (let i = 0; i < 5 && live && live.id === id; i++) {
      try {
        const text = worldYaml || await call("/files/" + folder + "/world.yaml", {}, undefined, "text");
        live.geo = await call("/api/check", {}, text);
        const blob = await call("/api/floor", { px: 640 }, text, "blob");
        const img = new Image();
        img.onload = () => { live.floor = img; live.dirty = true; };
        img.src = URL.createObjectURL(blob);
        break;
      } catch (e) { await new Promise((r) => setTimeout(r, 200)); }
    }
  }
  $("live-start").onclick = async () => {
    const path = $("live-world").value;
    try {
      const text = path ? undefined : worldText(model);
      // Settings: one key.path=value a line, as linesim run --set takes them.
      const set = $("live-settings").value.split("\n").map((l) => l.trim()).filter((l) => l);
      const r = await call("/api/run", { path, seed: $("live-seed").value, duration: $("live-duration").value,
                                         controller: $("live-controller").value.trim(), set },
                           text === undefined ? "" : text);
      status("run " + r.id + " in " + r.folder);
      await watch(r.id, r.folder, null);
    } catch (e) { status(e.message, true); }
  };
  $("run-this").onclick = () => { show("live"); $("live-world").value = ""; $("live-start").onclick(); };
  const control = (action, value) => live && call("/api/control", { id: live.id, action, value: value || "" }, "").catch((e) => status(e.message, true));
  $("live-pause").onclick = () => control(live && live.state && live.state.paused ? "resume" : "pause");
  $("live-step").onclick = () => control("step");
  $("live-stop").onclick = () => control("stop");
  $("live-pace").onchange = () => control("pace", $("live-pace").value);

  function putPicture(canvas, p) {
    if (!p) return;
    canvas.width = p.w;
    canvas.height = p.h;
    const raw = atob(p.b64);
    const img = canvas.getContext("2d").createImageData(p.w, p.h);
    for (let i = 0; i < p.w * p.h; i++) {   // blue, green, red, alpha -> red, green, blue, alpha
      img.data[4 * i] = raw.charCodeAt(4 * i + 2);
      img.data[4 * i + 1] = raw.charCodeAt(4 * i + 1);
      img.data[4 * i + 2] = raw.charCodeAt(4 * i);
      img.data[4 * i + 3] = 255;
    }
    canvas.getContext("2d").putImageData(img, 0, 0);
  }
  // Drawn once per animation frame from the newest state: frames that come faster are dropped.
  // Series `cols` of the steps (column, colour) over the 10 s of robot time up to t1 [ms], from
  // lo to hi, on a canvas.
  function chart(canvas, n, t1, cols, lo, hi) {
    const ctx = canvas.getContext("2d"), t0 = t1 - 10000;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.strokeStyle = "#999";
    ctx.strokeRect(0, 0, canvas.width, canvas.height);
    for (const [k, colour] of cols) {
      ctx.strokeStyle = colour;
      ctx.beginPath();
      let first = true;
      for (let i = Math.max(0, n - 700); i < n; i++) {
        const s = live.steps[i];
        if (s[1] < t0 || s[k] === null || s[k] === undefined) continue;
        const u = (s[1] - t0) / 10000 * canvas.width;
        const v = 4 + (hi - s[k]) / (hi - lo) * (canvas.height - 8);
        if (first) ctx.moveTo(u, v); else ctx.lineTo(u, v);
        first = false;
      }
      ctx.stroke();
    }
  }
  function drawLive() {
    requestAnimationFrame(drawLive);
    if (!live || !live.dirty) return;
    live.dirty = false;
    live.draws = (live.draws || 0) + 1;
    document.body.dataset.liveDraws = live.draws;
    const n = live.steps.length;
    const last = n ? live.steps[n - 1] : null;
    if (last) {
      document.body.dataset.livePose = `${last[2]},${last[3]},${last[4]}`;
      document.body.dataset.liveTime = last[1] / 1000;
      document.body.dataset.liveStep = last[0];
      document.body.dataset.livePaused = !!(live.state && live.state.paused);
      $("live-clock").textContent = `t = ${(last[1] / 1000).toFixed(2)} s, step ${last[0]}`;
    }
    const c = $("live-floor"), ctx = c.getContext("2d");
    ctx.clearRect(0, 0, c.width, c.height);
    if (live.geo) {
      const f = frameOf(c, live.geo.floor);
      if (live.floor) ctx.drawImage(live.floor, 0, 0, live.geo.floor.size_z_m * f.s, live.geo.floor.size_x_m * f.s);
      ctx.strokeStyle = "rgba(20,20,20,0.85)";
      ctx.lineWidth = 2;
      ctx.beginPath();
      live.steps.forEach((s, i) => { const [u, v] = f.to(s[2], s[3]); if (i) ctx.lineTo(u, v); else ctx.moveTo(u, v); });
      ctx.stroke();
      if (last) {
        const [u, v] = f.to(last[2], last[3]);
        ctx.fillStyle = "rgba(40,70,160,0.6)";
        ctx.beginPath();
        ctx.arc(u, v, 8, 0, 2 * Math.PI);
        ctx.fill();
        ctx.strokeStyle = "#fff";
        ctx.beginPath();
        ctx.moveTo(u, v);
        ctx.lineTo(u - 12 * Math.sin(last[4]), v - 12 * Math.cos(last[4]));
        ctx.stroke();
      }
    }
    putPicture($("live-camera"), live.frame);
    putPicture($("live-display"), live.display);
    live.frame = live.display = null;
    // Wheel commands and the distance to the line over the last 10 s, in the replay page's
    // colours (left blue, right red, distance dark grey).
    if (last) {
      let far = 1;
      for (let i = Math.max(0, n - 700); i < n; i++) {
        if (live.steps[i][1] >= last[1] - 10000 && live.steps[i][7] > far) far = live.steps[i][7];
      }
      chart($("live-speeds"), n, last[1], [[5, "#1f5fbf"], [6, "#c8321e"]], -6.28, 6.28);
      chart($("live-distance"), n, last[1], [[7, "#333"]], 0, far * 1.05);
      $("live-distance-top").textContent = (far * 1.05).toFixed(1);
      if (last[7] !== null && last[7] !== undefined) document.body.dataset.liveDistance = last[7];
      $("live-distance-now").textContent = last[7] === null || last[7] === undefined ? "" : `now ${Number(last[7]).toFixed(1)} mm`;
      $("live-info").textContent = `left ${Number(last[5]).toFixed(2)} rad/s, right ${Number(last[6]).toFixed(2)} rad/s` +
        (live.state && live.state.paused ? " (paused)" : "");
    }
  }
  requestAnimationFrame(drawLive);

  // --- Start -----------------------------------------------------------------------------------
  listFiles().catch((e) => status(e.message, true));
  listRules().catch((e) => status(e.message, true));
  refresh();
  const m = /run=(\d+)/.exec(location.hash);
  if (m) {
    // linesim run --live: watch the run it started.
    call("/api/runs").then((r) => {
      const run = r.runs.find((x) => String(x.id) === m[1]);
      if (run) watch(run.id, run.folder, null);
    }).catch((e) => status(e.message, true));
  }
})();
