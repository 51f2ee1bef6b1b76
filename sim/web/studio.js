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
    baseLine: 0,  // which of its lines is edited (lineCount: a new line)
    lineCount: 0,
    others: [],   // the file's other lines, as points, drawn for orientation
  });
  let model = fresh();
  let undo = [], redo = [];
  let geometry = null;   // the server's answer for the current model
  let floorImage = null;
  let selected = -1;
  let selectedMarker = -1;   // index into model.markers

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
    if (selectedMarker >= (model.markers || []).length) selectedMarker = -1;
    refresh();
  }
  $("undo").onclick = () => restore(undo, redo);
  $("redo").onclick = () => restore(redo, undo);
  $("delete").onclick = () => { if (model.segments.length) change(() => model.segments.pop()); };
  $("new").onclick = () => change(() => { model = fresh(); });
  document.addEventListener("keydown", (e) => {
    // Keys typed into a field are the field's; a tool's radio button (focused once clicked)
    // and the camera slider leave them to the editor.
    const t = e.target;
    if ($("track-view").hidden || t.tagName === "TEXTAREA" || t.tagName === "SELECT" ||
        (t.tagName === "INPUT" && !["radio", "checkbox", "range"].includes(t.type))) return;
    if ((e.ctrlKey || e.metaKey) && e.key === "z") { restore(undo, redo); e.preventDefault(); }
    if ((e.ctrlKey || e.metaKey) && e.key === "y") { restore(redo, undo); e.preventDefault(); }
    if (e.key === "Backspace" || e.key === "Delete") (selectedMarker >= 0 ? $("marker-delete") : $("delete")).onclick();
    if (e.key === "s" && !e.ctrlKey) document.querySelector("input[value=straight]").checked = true;
    if (e.key === "a" && !e.ctrlKey) document.querySelector("input[value=arc]").checked = true;
    if (e.key === "c" && !e.ctrlKey) document.querySelector("input[value=corner]").checked = true;
    if (e.key === "g" && !e.ctrlKey) document.querySelector("input[value=gap]").checked = true;
    if ("sacg".includes(e.key) && e.key.length === 1 && !e.ctrlKey && selectedMarker >= 0) {
      selectedMarker = -1;
      showMarker();
      drawEditor();
    }
  });

  let refreshing = 0;
  async function refresh() {
    const text = worldText(model);
    showLineChoice();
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
    showMarker();
  }
  // The selected side marker: where it is along the line, its side, delete.
  function showMarker() {
    const k = selectedMarker, m = (model.markers || [])[k];
    $("marker-edit").hidden = !m;
    document.body.dataset.markerSelected = m ? k : -1;
    if (!m) return;
    $("marker-name").textContent = `marker ${k + 1} of ${model.markers.length}`;
    if (document.activeElement !== $("marker-at")) $("marker-at").value = num(m.at_m);
    $("marker-side-of").value = m.side;
  }
  $("marker-at").onchange = () => {
    const v = Number($("marker-at").value), k = selectedMarker;
    if (k >= 0 && Number.isFinite(v)) change(() => { model.markers[k].at_m = Math.max(0, v); });
  };
  $("marker-side-of").onchange = () => {
    const k = selectedMarker;
    if (k >= 0) change(() => { model.markers[k].side = $("marker-side-of").value; });
  };
  $("marker-delete").onclick = () => {
    const k = selectedMarker;
    if (k < 0) return;
    selectedMarker = -1;
    change(() => { model.markers.splice(k, 1); });
  };
  // Which line of the opened file is edited, and the line's start.
  function showLineChoice() {
    const sel = $("line"), count = model.base ? model.lineCount : 0;
    sel.innerHTML = "";
    for (let k = 0; k <= count; k++) {
      if (k === count && !model.base) break;
      const o = document.createElement("option");
      o.value = String(k);
      o.textContent = k < count ? `line ${k}` : "new line";
      sel.appendChild(o);
    }
    if (!model.base) {
      const o = document.createElement("option");
      o.value = "0";
      o.textContent = "line 0";
      sel.appendChild(o);
    }
    sel.value = String(model.baseLine);
    document.body.dataset.line = model.baseLine;
    for (const [id, k] of [["start-x", 0], ["start-z", 1], ["start-heading", 2]]) {
      if (document.activeElement !== $(id)) $(id).value = num(model.start[k]);
    }
  }
  $("line").onchange = async () => {
    const k = Number($("line").value);
    try {
      await loadWorld(await call("/api/file", { path: model.base }, undefined, "text"), model.base, k);
      status(`editing ${k < model.lineCount ? "line " + k : "a new line"} of ${model.base}` +
             " (a save puts it there and keeps the file's other lines)");
    } catch (e) { status(model.base + ": " + e.message, true); }
  };
  for (const [id, k] of [["start-x", 0], ["start-z", 1], ["start-heading", 2]]) {
    $(id).onchange = () => {
      const v = Number($(id).value);
      if (Number.isFinite(v)) change(() => { model.start[k] = v; });
    };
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
    // The file's other lines, for orientation (they are kept as they are when saving).
    ctx.strokeStyle = "rgba(30, 30, 30, 0.35)";
    ctx.lineWidth = 3;
    for (const pts of model.others || []) {
      ctx.beginPath();
      pts.forEach(([x, z], i) => { const [u, v] = f.to(x, z); if (i) ctx.lineTo(u, v); else ctx.moveTo(u, v); });
      ctx.stroke();
    }
    const line = geometry.lines[0];
    // Side markers: a square on the line with a stroke towards its side.
    (line ? line.markers : []).forEach((m, k) => {
      if (!m.pose) return;
      const [u, v] = f.to(m.pose[0], m.pose[1]);
      const h = m.pose[2], sgn = m.side === "left" ? 1 : -1;
      ctx.strokeStyle = ctx.fillStyle = k === selectedMarker ? "#ff6f00" : "#6a1b9a";
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(u, v);
      ctx.lineTo(u - 14 * sgn * Math.cos(h), v + 14 * sgn * Math.sin(h));
      ctx.stroke();
      ctx.fillRect(u - 4, v - 4, 8, 8);
    });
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
  // A marker stays selected only while the marker tool is chosen (Delete then deletes it, and
  // the last segment otherwise).
  for (const r of document.querySelectorAll("input[name=kind]")) {
    r.addEventListener("change", () => {
      if (r.value !== "marker" && selectedMarker >= 0) { selectedMarker = -1; showMarker(); drawEditor(); }
    });
  }
  $("editor").addEventListener("mousedown", (e) => {
    if (!geometry) return;
    const [px, pz] = floorPoint(e);
    const line = geometry.lines[0];
    // On a segment's end: drag it (its length or radius follows the mouse).
    if (line) {
      const f = frameOf($("editor"), geometry.floor);
      const [mu, mv] = f.to(px, pz);
      const marker = document.querySelector("input[name=kind]:checked").value === "marker";
      if (marker) {
        // On a marker: select it and drag it along the line.
        const k = line.markers.findIndex((m) => m.pose && Math.hypot(f.to(m.pose[0], m.pose[1])[0] - mu, f.to(m.pose[0], m.pose[1])[1] - mv) < 8);
        if (k >= 0) {
          selectedMarker = k;
          markerDrag = k;
          mouseHeld = true;
          document.body.dataset.dragging = "marker";
          undo.push(JSON.stringify(model));
          redo = [];
          showMarker();
          drawEditor();
          return;
        }
      }
      let along = 0;   // the server's lengths of the segments up to this end
      for (let i = 0; i < line.segments.length; i++) {
        along += line.segments[i].length_m;
        const [u, v] = f.to(line.segments[i].end[0], line.segments[i].end[1]);
        if (Math.hypot(u - mu, v - mv) < 8 && marker) {
          // A side marker at this end of a segment, on the side chosen.
          const at = along;
          change(() => {
            model.markers = (model.markers || []).concat([{ at_m: at, side: $("marker-side").value }]);
            selectedMarker = model.markers.length - 1;
          });
          return;
        }
        if (Math.hypot(u - mu, v - mv) < 8) {
          drag = i;
          mouseHeld = true;
          document.body.dataset.dragging = i;
          selected = i;
          undo.push(JSON.stringify(model));
          redo = [];
          return;
        }
      }
    }
    const kind = document.querySelector("input[name=kind]:checked").value;
    if (kind === "marker") {   // markers go on segment ends only; elsewhere a click unselects
      selectedMarker = -1;
      showMarker();
      drawEditor();
      return;
    }
    const seg = segmentTo(startPose(model.segments.length), px, pz, kind);
    if (seg) change(() => { model.segments.push(seg); selected = model.segments.length - 1; });
  });
  // While the server answers for one drag position, newer ones wait: the last one is applied.
  // mouseHeld: from the press that starts a drag to its release (the drag's last position may
  // still be applied after it; other clicks on the page meanwhile are no part of it).
  let dragPending = false, dragAt = null, markerDrag = -1, mouseHeld = false;
  // The distance along the line [m] of the point on it nearest to floor point (px, pz), from the
  // server's points (exact ends of every segment, arcs every centimetre), to 5 mm.
  function alongLine(px, pz) {
    const line = geometry.lines[0];
    let best = Infinity, at = 0, s = 0;
    const pts = line.points;
    for (let i = 1; i < pts.length; i++) {
      const [ax, az] = pts[i - 1], [bx, bz] = pts[i];
      const len = Math.hypot(bx - ax, bz - az);
      const q = len > 0 ? Math.max(0, Math.min(1, ((px - ax) * (bx - ax) + (pz - az) * (bz - az)) / (len * len))) : 0;
      const d = Math.hypot(ax + q * (bx - ax) - px, az + q * (bz - az) - pz);
      if (d < best) { best = d; at = s + q * len; }
      s += len;
    }
    return Math.min(line.length_m, Math.max(0, Math.round(at * 200) / 200));
  }
  function applyDrag() {
    if (markerDrag >= 0 && geometry && !dragPending && dragAt && geometry.lines[0]) {
      const [px, pz] = dragAt;
      dragAt = null;
      model.markers[markerDrag].at_m = alongLine(px, pz);
      dragPending = true;
      refresh().then(() => { dragPending = false; applyDrag(); });
      return;
    }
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
    if (!mouseHeld || !geometry) return;
    dragAt = floorPoint(e);
    applyDrag();
  });
  window.addEventListener("mouseup", (e) => {
    if (!mouseHeld) return;
    mouseHeld = false;
    dragAt = floorPoint(e);
    applyDrag();
    const done = () => {
      if (dragPending || dragAt) { setTimeout(done, 20); return; }
      drag = -1;
      markerDrag = -1;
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
  async function loadWorld(text, base, lineIndex) {
    const g = await call("/api/check", {}, text);
    const index = Math.min(lineIndex || 0, g.lines.length);
    const line = g.lines[index];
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
      model.markers = line ? line.markers.map((m) => ({ at_m: m.at_m, side: m.side })) : [];
      model.base = base;
      model.baseLine = index;
      model.lineCount = g.lines.length;
      model.others = g.lines.filter((l, k) => k !== index).map((l) => l.points);
      selectedMarker = -1;
    });
    return g;
  }
  $("open").onclick = async () => {
    const path = $("files").value;
    try {
      const g = await loadWorld(await call("/api/file", { path }, undefined, "text"), path);
      $("save-path").value = path;
      status("opened " + path + (g.lines.length > 1 ? " (line 0 is edited; choose another under line; the others are kept)" : ""));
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
      if (model.base) {
        // The file saved now has the edited line where it was put: a new line is now one of its lines.
        model.base = path;
        model.lineCount = Math.max(model.lineCount, model.baseLine + 1);
        showLineChoice();
      }
      status("saved " + path);
      listFiles();
    } catch (e) { status(e.message, true); }
  };

  // --- Live runs -------------------------------------------------------------------------------
  let live = null;   // the run being watched
  async function watch(id, folder, worldYaml) {
    show("live");
    // The steps' columns: time [s], pose, wheel commands, distance to the line [mm].
    // Pictures wait in `pictures` ({at: the step count when it came, frame, display}) until
    // the view has reached their step; `shown` is the step drawn, `clock` the robot time [s]
    // the view is at.
    live = { id, folder, n: 0, step: [], t: [], x: [], z: [], h: [], l: [], r: [], d: [], pictures: [],
             shown: -1, clock: null, wall: 0, dirty: true, floor: null, geo: null, ground: null };
    document.body.dataset.liveId = id;
    const source = new EventSource(api("/api/live", { id }));
    source.onmessage = (ev) => {
      const m = JSON.parse(ev.data);
      if (!live || live.id !== id) return;
      for (const s of m.steps) {   // [step, time_ms, x, z, heading, left, right, distance_mm]
        live.step.push(s[0]); live.t.push(s[1] / 1000); live.x.push(s[2]); live.z.push(s[3]); live.h.push(s[4]);
        live.l.push(s[5]); live.r.push(s[6]); live.d.push(s[7] === undefined ? null : s[7]);
      }
      live.n = live.t.length;
      if (m.frame || m.display) live.pictures.push({ at: live.n, frame: m.frame, display: m.display });
      if (!live.state || live.state.paused !== m.paused || m.finished) live.dirty = true;
      live.state = m;
      live.folder = m.folder;
      setText($("live-pause"), m.paused ? "Resume" : "Pause");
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
    while (live && live.id === id && !live.n && !(live.state && live.state.finished)) {
      await new Promise((r) => setTimeout(r, 50));
    }
    for (let i = 0; i < 5 && live && live.id === id; i++) {
      try {
        const text = worldYaml || await call("/files/" + folder + "/world.yaml", {}, undefined, "text");
        live.geo = await call("/api/check", {}, text);
        const blob = await call("/api/floor", { px: 640 }, text, "blob");
        const img = new Image();
        img.onload = () => { live.floor = img; live.ground = null; live.dirty = true; };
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

  // A picture of the live feed (base64 blue, green, red, alpha bytes) onto a canvas.
  function putPicture(canvas, p) {
    if (!p) return;
    if (canvas.width !== p.w || canvas.height !== p.h) { canvas.width = p.w; canvas.height = p.h; }
    const ctx = canvas.getContext("2d");
    if (!canvas.pixels || canvas.pixels.width !== p.w || canvas.pixels.height !== p.h) {
      canvas.pixels = ctx.createImageData(p.w, p.h);
    }
    const raw = atob(p.b64), px = canvas.pixels.data;
    for (let i = 0, n = p.w * p.h; i < n; i++) {
      px[4 * i] = raw.charCodeAt(4 * i + 2);
      px[4 * i + 1] = raw.charCodeAt(4 * i + 1);
      px[4 * i + 2] = raw.charCodeAt(4 * i);
      px[4 * i + 3] = 255;
    }
    ctx.putImageData(canvas.pixels, 0, 0);
  }

  // The floor as the world draws it with the path so far, kept in a picture of its own: a new
  // state adds only its piece of path, and each frame copies the picture and draws the robot.
  function liveGround(c, upTo) {
    const f = frameOf(c, live.geo.floor);
    const view = Draw.floorFrame(live.geo.floor, f.s);
    const lw = Draw.lineWidth(live.geo.floor.size_z_m * f.s);
    if (!live.ground) {
      live.ground = { canvas: document.createElement("canvas"), view, lw, drawn: 0 };
      live.ground.canvas.width = c.width;
      live.ground.canvas.height = c.height;
      const g = live.ground.canvas.getContext("2d");
      if (live.floor) g.drawImage(live.floor, 0, 0, live.geo.floor.size_z_m * f.s, live.geo.floor.size_x_m * f.s);
    }
    const gr = live.ground;
    if (gr.drawn <= upTo) {
      Draw.path(gr.canvas.getContext("2d"), view, live.x, live.z, gr.drawn, upTo,
                "rgba(20, 20, 20, 0.85)", gr.lw, true);
      gr.drawn = upTo + 1;
    }
    return gr;
  }
  // The charts of the last 10 s of robot time: axes with labelled ticks as on the replay page.
  const window_s = 10;
  function liveCharts(i) {
    const n = i + 1;
    const t1 = Math.max(window_s, live.t[i]), t0 = t1 - window_s;
    // The first step in the window (the columns' times grow).
    let from = n;
    while (from > 0 && live.t[from - 1] >= t0) from--;
    if (from > 0) from--;
    const limit = live.geo ? live.geo.max_wheel_speed_rad_s : 6.28;
    const lo = -limit * 1.05, hi = limit * 1.05;
    let far = 1;
    for (let i = from; i < n; i++) if (live.d[i] > far) far = live.d[i];
    const speeds = $("live-speeds"), dist = $("live-distance");
    const one = (el, spec) => Draw.chart(el.getContext("2d"), el.width, el.height, Object.assign({ t0, t1 }, spec));
    one(speeds, { lo, hi, hlines: [{ v: limit, colour: "#b03060" }, { v: -limit, colour: "#b03060" }],
                  series: [{ t: live.t, v: live.l, from, n: n, colour: "#1f5fbf" },
                           { t: live.t, v: live.r, from, n: n, colour: "#c8321e" }] });
    one(dist, { lo: 0, hi: far * 1.05, series: [{ t: live.t, v: live.d, from, n: n, colour: "#333" }] });
    setText($("live-limit"), "limit \u00b1" + Draw.label(limit));
  }
  // Each animation frame draws one state, the newest one at the view's clock. The clock runs at
  // the pace, kept about `behind` of robot time behind the newest state: states come at the
  // world's step (16 ms) with the jitter of the run's steps and of their way here, and the
  // margin lets every frame find a state newer than the last one drawn instead of waiting for
  // one that is late (and two the frame after). States that come faster than frames are
  // dropped; paused, at full speed or ended, the view shows the newest state.
  const behind = 0.05;
  function stateToShow(now) {
    const newest = live.t[live.n - 1];
    const st = live.state || {};
    const pace = st.paused || st.finished ? 0 : Number($("live-pace").value);
    if (!(pace > 0)) {
      live.clock = null;
      return live.n - 1;
    }
    if (live.clock === null) {
      live.clock = newest - behind * pace;
    } else {
      // Slower while closer than the margin, so that the margin comes back after a late state.
      const dt = Math.min(0.1, (now - live.wall) / 1000);
      live.clock += dt * pace * (live.clock > newest - behind * pace ? 0.97 : 1);
      live.clock = Math.min(live.clock, newest);
      if (live.clock < newest - 4 * behind * pace) live.clock = newest - behind * pace;
    }
    let i = live.n - 1;
    while (i > 0 && live.t[i] > live.clock) i--;
    // Frames come unevenly: after a late frame two states may have passed the clock. Take them
    // one a frame while the next one is within twice the margin behind the clock, so that a
    // state is dropped only when frames are fewer than states, not whenever one frame is late.
    const next = live.shown + 1;
    if (live.shown >= 0 && i > next && live.t[next] >= live.clock - 2 * behind * pace) i = next;
    return i;
  }
  function drawLive(now) {
    requestAnimationFrame(drawLive);
    if (!live) return;
    live.frames = (live.frames || 0) + 1;
    document.body.dataset.liveFrames = live.frames;
    const i = live.n ? Math.max(live.shown, stateToShow(now)) : -1;
    live.wall = now;
    if (i === live.shown && !live.dirty) return;
    const t0 = performance.now();
    drawLiveState(i);
    const ms = performance.now() - t0;
    live.drawMs = (live.drawMs || 0) + ms;
    live.slow = (live.slow || 0) + (ms > 8 ? 1 : 0);
    document.body.dataset.liveDrawMs = live.drawMs;
    document.body.dataset.liveSlow = live.slow;
  }
  // The view at step i of the columns (-1: none yet).
  // Text set only when it changes (each change lays the page out again).
  function setText(el, text) { if (el.textContent !== text) el.textContent = text; }
  function drawLiveState(i) {
    // The figures in words ten times a second (and whenever the run holds or ends): read, not
    // watched, they need not lay the page out at every frame.
    const now = performance.now();
    const held = live.state && (live.state.paused || live.state.finished);
    const words = live.dirty || held || !(now - (live.wordsAt || 0) < 100);
    if (words) live.wordsAt = now;
    if (i > live.shown) {
      live.draws = (live.draws || 0) + 1;   // a frame that drew a new state
      document.body.dataset.liveDraws = live.draws;
    }
    live.dirty = false;
    live.shown = i;
    const d = document.body.dataset;
    const last = i < 0 ? null : [live.step[i], live.t[i] * 1000, live.x[i], live.z[i], live.h[i], live.l[i], live.r[i], live.d[i]];
    if (last) {
      d.livePose = `${last[2]},${last[3]},${last[4]}`;
      d.liveTime = live.t[i];
      d.liveStep = last[0];
      d.livePaused = !!(live.state && live.state.paused);
      if (words) setText($("live-clock"), `t = ${live.t[i].toFixed(2)} s, step ${last[0]}`);
    }
    const c = $("live-floor"), ctx = c.getContext("2d");
    if (live.geo) {
      const gr = liveGround(c, i);
      ctx.drawImage(gr.canvas, 0, 0);
      if (last) {
        const [u, v] = gr.view.to(last[2], last[3]);
        const r = Math.max(4, (live.geo.body_radius_m || 0.037) * gr.view.scale);
        Draw.robot(ctx, u, v, r, last[4], gr.lw, "rgba(40, 70, 160, 0.55)", "#142850");
      }
    } else {
      ctx.clearRect(0, 0, c.width, c.height);
    }
    let frame = null, display = null;
    while (live.pictures.length && live.pictures[0].at <= i + 1) {
      const p = live.pictures.shift();
      frame = p.frame || frame;
      display = p.display || display;
    }
    putPicture($("live-camera"), frame);
    putPicture($("live-display"), display);
    if (last) {
      liveCharts(i);
      if (last[7] !== null && last[7] !== undefined) d.liveDistance = last[7];
      if (words) {
        setText($("live-distance-now"), last[7] === null || last[7] === undefined ? "" : `now ${Number(last[7]).toFixed(1)} mm`);
        setText($("live-info"), `left ${Number(last[5]).toFixed(2)} rad/s, right ${Number(last[6]).toFixed(2)} rad/s` +
          (live.state && live.state.paused ? " (paused)" : ""));
      }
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
