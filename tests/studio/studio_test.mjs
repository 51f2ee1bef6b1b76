// linesim studio in real headless Chromium and over plain HTTP:
//  - the token, Host and path checks each refuse what they must (403), and world text from the
//    page is refused by the world's loader with its one line (422);
//  - a closed track of four segments drawn by clicking, with drag and undo/redo, saved, and
//    `linesim check` on the saved file reports the same four segments and a closed line;
//  - a live run of 10 s of robot time at 1x shows the pose changing while it runs; Stop ends it
//    as Ctrl-C does (complete Robot.m, end_reason "signal") and its replay page opens;
//  - Ctrl-C (SIGINT) on the studio ends the runs it started with complete folders;
//  - linesim run --live prints a URL whose page watches the run and the process exits with
//    the run's status once the replay has been opened;
//  - no console error and no request off 127.0.0.1.
//   node studio_test.mjs <linesim> <folder for the screenshots>
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../replay/chromium.mjs";

const [linesim, shots] = process.argv.slice(2).map((p) => path.resolve(p));
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? "ok   " : "FAIL ") + what);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "studio-test-"));
const outside = fs.mkdtempSync(path.join(os.tmpdir(), "studio-outside-"));
fs.mkdirSync(path.join(dir, "worlds"));
fs.copyFileSync("worlds/default.yaml", path.join(dir, "worlds", "default.yaml"));
fs.writeFileSync(path.join(outside, "secret.yaml"), "duration: 1\n");
fs.symlinkSync(path.join(outside, "secret.yaml"), path.join(dir, "out.yaml"));
// A world with fields the editor does not edit, on the new track's floor (same canvas scale).
fs.writeFileSync(path.join(dir, "rich.yaml"), `# A world with more than a line.
name: rich
duration: 33
floor: {size: [1.6, 1.6], center: [0.3, -0.3]}
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {straight: 0.5}
      - {arc: 180, radius: 0.2}
      - {straight: 0.5}
      - {arc: 180, radius: 0.2}
    markers: [{at: 0.25, side: right}]
  - start: {x: 0.7, z: 0.3, heading: 0}
    segments: [{straight: 0.1, color: blue}]
robot:
  start: {x: 0.05, z: 0, heading: 0}
  wheel_radius: 0.03
camera: {width: 40, height: 30, pitch: 60}
noise: {seed: 7, camera: 3, wheel_speed: 0.02}
output: {top_view: top.png}
`);
// Two lines, two side markers on the first, on the new track's floor.
const linesYaml = `# Two lines.
duration: 20
floor: {size: [1.6, 1.6], center: [0.3, -0.3]}
lines:
  - start: {x: 0, z: 0, heading: 0}
    segments:
      - {straight: 0.6}
      - {arc: 180, radius: 0.2}
      - {straight: 0.6}
    markers: [{at: 0.2, side: right}, {at: 0.5, side: left}]
  - start: {x: 0.7, z: 0.3, heading: 0}
    segments: [{straight: 0.1, color: blue}]
robot:
  start: {x: 0.05, z: 0, heading: 0}
`;
fs.writeFileSync(path.join(dir, "lines.yaml"), linesYaml);
const linesimCheck = (args) => {
  try {
    return { code: 0, out: execFileSync(linesim, ["check", ...args], { encoding: "utf8" }) };
  } catch (e) {
    return { code: e.status, out: String(e.stdout) + String(e.stderr) };
  }
};

// Starts linesim with `args` in `cwd`; resolves with the process and the URL it prints. The
// controller line_follower is found by its name, as a user's installed one would be (PATH).
const withControllers = { ...process.env, PATH: path.dirname(linesim) + ":" + process.env.PATH };
function startLinesim(args, cwd, prefix) {
  const proc = spawn(linesim, args, { cwd, env: withControllers, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  proc.stderr.on("data", (d) => process.stderr.write(d));
  return new Promise((resolve, reject) => {
    proc.stdout.on("data", (d) => {
      out += d;
      const m = new RegExp(prefix + ": (http://\\S+)").exec(out);
      if (m) resolve({ proc, url: m[1], output: () => out });
    });
    proc.on("exit", (code) => reject(new Error(`linesim exited (${code}) before printing a URL`)));
  });
}
const exited = (proc) => new Promise((r) => {
  if (proc.exitCode !== null) r(proc.exitCode);
  else proc.on("exit", (code, signal) => r(code === null ? 128 : code));
});

// One request with the headers given (Node's fetch cannot set Host).
// `url` is sent as written (a URL object would resolve "..").
function request(url, { method = "GET", headers = {}, body } = {}) {
  const m = /^http:\/\/([^/:]+):(\d+)(\/.*)$/.exec(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: m[1], port: m[2], path: m[3], method, headers }, (res) => {
      let data = "";
      res.on("data", (d) => (data += d));
      res.on("end", () => resolve({ status: res.statusCode, body: data }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

// As docs/studio.md shows it: build/linesim studio my-tracks (any free port by default).
const studio = await startLinesim(["studio", dir], os.tmpdir(), "studio");
process.on("exit", () => { if (studio.proc.exitCode === null) studio.proc.kill("SIGINT"); });
const base = new URL(studio.url);
const token = base.searchParams.get("token");
const at = (p, params = {}) => {
  const u = new URL(p, base);
  for (const [k, v] of Object.entries(params)) u.searchParams.set(k, v);
  return u.href;
};
console.log("studio at " + studio.url);

// A port in use is refused with one line, not shared.
{
  const second = spawn(linesim, ["studio", "--port", base.port, dir], { stdio: ["ignore", "pipe", "pipe"] });
  let err = "";
  second.stderr.on("data", (d) => (err += d));
  const code = await exited(second);
  check(code === 2 && /cannot listen on 127\.0\.0\.1:\d+/.test(err), `a second studio on the same port fails with status 2 (${code}: ${err.trim()})`);
}

// --- Refusals ------------------------------------------------------------------------------------
const refusals = [
  ["no token", at("/"), {}],
  ["a wrong token", at("/", { token: "0".repeat(32) }), {}],
  ["no token on an API", at("/api/files"), {}],
  ["a Host that is not 127.0.0.1 or localhost", at("/", { token }), { headers: { Host: "rebound.example:" + base.port } }],
  ["'..' in a path", at("/api/file", { token, path: "../secret.yaml" }), {}],
  ["an absolute path", at("/api/file", { token, path: "/etc/passwd" }), {}],
  ["a symlink out of the folder", at("/api/file", { token, path: "out.yaml" }), {}],
  ["saving through '..'", at("/api/file", { token, path: "../new.yaml" }), { method: "POST", body: "{}\n" }],
  ["saving onto a symlink out", at("/api/file", { token, path: "out.yaml" }), { method: "POST", body: "{}\n" }],
  ["a file through '..' under /files", `http://127.0.0.1:${base.port}/files/sub/../../x?token=${token}`, {}],
];
for (const [what, url, opts] of refusals) {
  const r = await request(url, opts);
  check(r.status === 403, `refused with 403: ${what} (got ${r.status})`);
}
check(fs.readFileSync(path.join(outside, "secret.yaml"), "utf8") === "duration: 1\n",
      "the file outside the folder is untouched");
const ok = await request(at("/", { token }), { headers: { Host: "localhost:" + base.port } });
check(ok.status === 200, "the page with the token and Host localhost is served");
const bad = await request(at("/api/check", { token }), { method: "POST", body: "lines: [{width: wide}]\n" });
check(bad.status === 422 && /width/.test(bad.body), "world text with a mistake: 422 and the loader's line (" + bad.body + ")");

// A run's settings and controller are refused as linesim run refuses them, before anything starts.
{
  const runs = () => (fs.existsSync(path.join(dir, "run")) ? fs.readdirSync(path.join(dir, "run")).length : 0);
  const before = runs();
  const refusedRuns = [
    ["an unknown field", { set: "camera.nosuch=1" }],
    ["a setting without '='", { set: "camera.pitch" }],
    ["a value of the wrong kind", { set: "camera.pitch=wide" }],
    ["an element not there", { set: "lines[5].width=1" }],
    ["a controller not found", { controller: "no_such_program" }],
  ];
  for (const [what, params] of refusedRuns) {
    const r = await request(at("/api/run", { token, path: "worlds/default.yaml", duration: "1", ...params }), { method: "POST", body: "" });
    const arg = params.set !== undefined ? "--set=" + params.set : "--controller=" + params.controller;
    let cli = "";
    try {
      execFileSync(linesim, ["run", "-q", "--duration", "1", "--out", path.join(outside, "never"), "worlds/default.yaml", arg],
                   { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
    } catch (e) { cli = String(e.stderr).trim(); }
    const said = cli.replace(/^linesim: /, "").replace(/^.* with the settings given:\d+: /, "");
    const error = r.status === 422 ? JSON.parse(r.body).error : "";
    check(r.status === 422 && said !== "" && error.endsWith(said),
          `a run with ${what} is refused with linesim run's line (${r.status}: ${error} | ${cli})`);
  }
  check(runs() === before, "no run folder is made for a refused run");
}

// --- The page ------------------------------------------------------------------------------------
const { context, close } = await launchChromium({ width: 1280, height: 860 });
const errors = [];
const offHost = [];
try {
  const page = context.pages()[0] || (await context.newPage());
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => {
    const u = r.url();
    if (!u.startsWith(`http://127.0.0.1:${base.port}/`) && !u.startsWith("blob:") && !u.startsWith("data:")) offHost.push(u);
  });
  await page.goto(studio.url);
  await page.waitForSelector('body[data-segments="0"]', { timeout: 20000 });

  // The new track: floor 1.6 m square centred on (0.3, -0.3), 400 px per metre on the 640 px
  // canvas; the line starts at (0, 0) heading along +x (up). Point (x, z) is at canvas pixel
  // ((z + 1.1) * 400, (1.1 - x) * 400). The canvas's place is read again before each use (the
  // tools above it may wrap differently as their contents change).
  const box = { x: 0, y: 0 };
  const rebox = async () => Object.assign(box, await page.evaluate(() => {
    const c = document.getElementById("editor"), r = c.getBoundingClientRect();
    return { x: r.left + c.clientLeft, y: r.top + c.clientTop };
  }));
  const click = async (x, z) => { await rebox(); await page.mouse.click(box.x + (z + 1.1) * 400, box.y + (1.1 - x) * 400); };
  const kind = (k) => page.check(`input[name=kind][value=${k}]`);
  const segments = (n, closed) => page.waitForSelector(`body[data-segments="${n}"][data-closed="${closed}"]`, { timeout: 10000 });
  await page.fill("#arc-angle", "180");
  await kind("straight");
  await click(0.5, 0);              // straight 0.5 m up to (0.5, 0)
  await segments(1, false);
  await kind("arc");
  await click(0.5, -0.4);           // half a turn to the left, ending 0.4 m aside: radius 0.2
  await segments(2, false);
  await kind("straight");
  await click(0, -0.4);             // straight 0.5 m back down
  await segments(3, false);
  await kind("arc");
  await click(0, 0);                // half a turn back to the start
  await segments(4, true).catch(async (e) => {
    console.log(await page.textContent("#segments"), await page.textContent("#check"));
    throw e;
  });
  check(true, "four clicks draw a closed line of four segments");

  await page.click("#undo");
  await segments(3, false);
  await page.click("#redo");
  await segments(4, true);
  check(true, "undo and redo");

  // Drag the first straight's end from (0.5, 0) to (0.6, 0): 0.6 m, the line no longer closes.
  await rebox();
  await page.mouse.move(box.x + 1.1 * 400, box.y + 0.6 * 400);
  await page.mouse.down();
  await page.mouse.move(box.x + 1.1 * 400, box.y + 0.5 * 400, { steps: 4 });
  await page.mouse.up();
  await page.waitForSelector("body:not([data-dragging])", { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector("#segments li").textContent === "straight 0.6 m" &&
                                   document.body.dataset.closed === "false", null, { timeout: 10000 }).catch(() => {});
  const dragged = await page.textContent("#segments li:first-child");
  check(dragged === "straight 0.6 m", `dragging a segment's end changes its length (${dragged})`);
  await page.click("#undo");
  await segments(4, true);

  await page.fill("#save-path", "drawn.yaml");
  await page.click("#save");
  await page.waitForSelector('body[data-saved="drawn.yaml"]', { timeout: 10000 });
  const report = execFileSync(linesim, ["check", path.join(dir, "drawn.yaml")], { encoding: "utf8" });
  // 0.5 + 0.5 + 2 pi 0.2 = 2.2566 m
  check(/line 0: 4 segments, 2\.257 m, closed/.test(report), "linesim check on the saved file: 4 segments, 2.257 m, closed\n" + report);

  // --- Saving a file opened in the editor keeps every field the editor does not edit ------------
  await page.selectOption("#files", "rich.yaml");
  await page.click("#open");
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("opened rich.yaml"), null, { timeout: 10000 });
  await segments(4, true);
  await rebox();
  await page.mouse.move(box.x + 1.1 * 400, box.y + 0.6 * 400);   // its first straight's end
  await page.mouse.down();
  await page.mouse.move(box.x + 1.1 * 400, box.y + 0.5 * 400, { steps: 4 });
  await page.mouse.up();
  await page.waitForSelector("body:not([data-dragging])", { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector("#segments li").textContent === "straight 0.6 m" &&
                                   document.body.dataset.closed === "false", null, { timeout: 10000 }).catch(() => {});
  await page.evaluate(() => delete document.body.dataset.saved);
  await page.click("#save");
  await page.waitForSelector('body[data-saved="rich.yaml"]', { timeout: 10000 }).catch(async (e) => {
    console.log(await page.textContent("#status"), await page.textContent("#segments"));
    throw e;
  });
  {
    const saved = fs.readFileSync(path.join(dir, "rich.yaml"), "utf8");
    const kept = [/^# A world with more than a line\./, /name: rich/, /duration: 33/, /wheel_radius: 0\.03/,
                  /width: 40/, /pitch: 60/, /seed: 7/, /wheel_speed: 0\.02/, /top_view: top\.png/,
                  /at: 0\.25/, /color: blue/, /x: 0\.05/];
    const lost = kept.filter((re) => !re.test(saved));
    check(lost.length === 0, "saving an opened file keeps its other fields" + (lost.length ? ": lost " + lost.join(" ") + "\n" + saved : ""));
    const r = linesimCheck([path.join(dir, "rich.yaml")]);
    // 0.6 + 0.5 + 2 pi 0.2 = 2.3566 m; the second line kept.
    check(r.code === 0 && /line 0: 4 segments, 2\.357 m, open/.test(r.out) && /line 1: 1 segment/.test(r.out),
          "linesim check loads it with the new geometry\n" + r.out);
  }

  // --- Corners and gaps, drawn by clicking -------------------------------------------------------
  // From (0, 0) heading +x: each click, the segment it adds (the line then heads -z after the
  // corner).
  await page.click("#new");
  await segments(0, false);
  const elementClicks = [
    ["straight", 0.3, 0, "straight 0.3 m"],
    ["corner", 0.3, -0.3, "corner 90 deg"],      // a point to the left, square to the heading
    ["gap", 0.3, -0.15, "gap 0.15 m"],
    ["straight", 0.3, -0.45, "straight 0.3 m"],
    ["corner", 0.1, -0.45, "corner 90 deg"],
    ["straight", 0.4, -0.45, null],              // behind the line's end: nothing added
    ["straight", 0, -0.45, "straight 0.3 m"],
  ];
  let drawn = 0;
  for (const [k, x, z, label] of elementClicks) {
    await kind(k);
    await click(x, z);
    if (label) await segments(++drawn, false);
    else await sleep(300);
    const got = await page.evaluate(() => [...document.querySelectorAll("#segments li")].map((li) => li.textContent));
    check(got.length === drawn && (!label || got[drawn - 1] === label),
          `${k} clicked at (${x}, ${z}): ${label || "nothing added"} (${got[got.length - 1]}, ${got.length} segments)`);
  }
  // A side marker on the end of the first straight (0.3 m along the line), on the right.
  await kind("marker");
  await page.selectOption("#marker-side", "right");
  await click(0.3, 0);
  await page.waitForSelector('body[data-markers="1"][data-segments="6"]', { timeout: 10000 });
  check(true, "a click on a segment's end with the marker tool puts a side marker there");
  await page.fill("#save-path", "elements.yaml");
  await page.click("#save");
  await page.waitForSelector('body[data-saved="elements.yaml"]', { timeout: 10000 });
  {
    const r = linesimCheck([path.join(dir, "elements.yaml")]);
    const saved = fs.readFileSync(path.join(dir, "elements.yaml"), "utf8");
    check(r.code === 0 && /line 0: 6 segments/.test(r.out) && /- \{at: 0\.3, side: right\}/.test(saved),
          "the corners, gaps and marker saved load in linesim check\n" + r.out + saved);
  }
  // The rule set's violations, as linesim check --rules lists them (the gap has 0.15 m of straight
  // before it; rescue wants 0.05 m... before each corner and gap, and corners on 0.30 m tiles).
  await page.selectOption("#rules", "rescue");
  await page.waitForSelector("body[data-violations]", { timeout: 10000 });
  {
    const shown = await page.evaluate(() => [...document.querySelectorAll("#violations li")].map((li) => li.textContent));
    const r = linesimCheck(["--rules", "rescue", path.join(dir, "elements.yaml")]);
    const listed = r.out.split("\n").filter((l) => l.startsWith("  lines[")).map((l) => l.trim());
    check(r.code === 3 && listed.length > 0 && JSON.stringify(shown) === JSON.stringify(listed),
          `the page lists the rescue violations linesim check --rules lists (${shown.length} and ${listed.length})\n` + shown.join("\n"));
  }
  // A file with corners and gaps opens in the editor.
  await page.selectOption("#rules", "");
  await page.click("#new");
  await segments(0, false);
  await page.selectOption("#files", "elements.yaml");
  await page.click("#open");
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("opened elements.yaml"), null, { timeout: 10000 });
  await segments(6, false);
  check(true, "a file with corners and gaps opens in the editor");

  // --- Side markers placed: selected, moved along the line, changed, deleted ------------------
  // Each case opens lines.yaml afresh, edits its markers with the marker tool, saves a copy and
  // reads the markers back from the file (linesim check loads it).
  const openLines = async () => {
    fs.writeFileSync(path.join(dir, "lines.yaml"), linesYaml);
    await page.click("#new");
    await segments(0, false);
    await page.selectOption("#files", "lines.yaml");
    await page.click("#open");
    await page.waitForSelector('body[data-segments="3"][data-markers="2"]', { timeout: 10000 });
  };
  const drag = async ([x0, z0], [x1, z1]) => {
    await rebox();
    await page.mouse.move(box.x + (z0 + 1.1) * 400, box.y + (1.1 - x0) * 400);
    await page.mouse.down();
    await page.mouse.move(box.x + (z1 + 1.1) * 400, box.y + (1.1 - x1) * 400, { steps: 5 });
    await page.mouse.up();
    await page.waitForSelector("body:not([data-dragging])", { timeout: 10000 });
  };
  const markerCases = [
    // name, what is done, the markers the file then has, line 0's segments (3 when not given)
    ["delete with the button", async () => { await click(0.2, 0); await page.click("#marker-delete"); },
     ["{at: 0.5, side: left}"]],
    ["delete with the Delete key (no segment goes)", async () => { await click(0.5, 0); await page.keyboard.press("Delete"); },
     ["{at: 0.2, side: right}"]],
    ["dragged along the line (beside it)", () => drag([0.2, 0], [0.4, 0.03]),
     ["{at: 0.4, side: right}", "{at: 0.5, side: left}"]],
    ["dragged past the line's start stops at 0", () => drag([0.5, 0], [-0.2, 0]),
     ["{at: 0.2, side: right}", "{at: 0, side: left}"]],
    ["moved by its distance along the line", async () => { await click(0.5, 0); await page.fill("#marker-at", "0.95"); await page.press("#marker-at", "Enter"); },
     ["{at: 0.2, side: right}", "{at: 0.95, side: left}"]],
    ["its side changed", async () => { await click(0.2, 0); await page.selectOption("#marker-side-of", "left"); },
     ["{at: 0.2, side: left}", "{at: 0.5, side: left}"]],
    ["deleted, then undone", async () => { await click(0.2, 0); await page.click("#marker-delete"); await page.click("#undo"); },
     ["{at: 0.2, side: right}", "{at: 0.5, side: left}"]],
    ["left selected when another tool is chosen: Delete takes the last segment", async () => {
      await click(0.2, 0);
      await kind("straight");
      await page.keyboard.press("Delete");
      await page.waitForSelector('body[data-segments="2"]', { timeout: 10000 });
    }, ["{at: 0.2, side: right}", "{at: 0.5, side: left}"], 2],
  ];
  for (const [name, act, want, segs = 3] of markerCases) {
    await openLines();
    await kind("marker");
    await act();
    await page.waitForSelector(`body[data-markers="${want.length}"]:not([data-dragging])`, { timeout: 10000 });
    const file = `markers-${markerCases.findIndex((c) => c[0] === name)}.yaml`;
    await page.fill("#save-path", file);
    await page.evaluate(() => delete document.body.dataset.saved);
    await page.waitForFunction((n) => document.getElementById("yaml").value.split("{at:").length - 1 === n, want.length, { timeout: 10000 }).catch(() => {});
    await page.click("#save");
    await page.waitForSelector(`body[data-saved="${file}"]`, { timeout: 10000 });
    const saved = fs.readFileSync(path.join(dir, file), "utf8");
    const got = [...saved.matchAll(/\{at: [^}]*\}/g)].map((m) => m[0]);
    const r = linesimCheck([path.join(dir, file)]);
    check(JSON.stringify(got) === JSON.stringify(want) && r.code === 0 && r.out.includes(`line 0: ${segs} segments`) && /line 1: 1 segment/.test(r.out),
          `a side marker ${name}: ${got.join(" ")}` + (r.code ? "\n" + r.out : ""));
  }

  // --- Any line of the opened file, or a new one ------------------------------------------------
  const lineCases = [
    // name, the line chosen, its segments, its start if set, a click that adds a straight, what
    // linesim check reports
    ["line 1", "1", 1, null, [1.0, 0.3], [/line 0: 3 segments, 1\.828 m/, /line 1: 2 segments, 0\.300 m, open/]],
    ["a new line", "2", 0, [-0.3, -0.8, 0], [0.1, -0.8], [/line 0: 3 segments, 1\.828 m/, /line 1: 1 segment, 0\.100 m/, /line 2: 1 segment, 0\.400 m, open/]],
  ];
  for (const [name, choice, before, start, [x, z], want] of lineCases) {
    await openLines();
    await page.selectOption("#line", choice);
    await page.waitForSelector(`body[data-line="${choice}"]`, { timeout: 10000 });
    if (start) {
      for (const [id, v] of [["#start-x", start[0]], ["#start-z", start[1]], ["#start-heading", start[2]]]) {
        await page.fill(id, String(v));
        await page.press(id, "Enter");
      }
    }
    await page.waitForSelector(`body[data-line="${choice}"][data-segments="${before}"]`, { timeout: 10000 });
    await kind("straight");
    await click(x, z);
    await page.waitForSelector(`body[data-segments="${before + 1}"]`, { timeout: 10000 });
    const file = `lines-${choice}.yaml`;
    await page.fill("#save-path", file);
    await page.click("#save");
    await page.waitForSelector(`body[data-saved="${file}"]`, { timeout: 10000 });
    const r = linesimCheck([path.join(dir, file)]);
    const missing = want.filter((re) => !re.test(r.out));
    check(r.code === 0 && missing.length === 0, `${name} edited and saved: linesim check reports it with the other lines kept` +
          (missing.length ? "\n" + r.out : ""));
  }

  // --- A track generated from each rule set keeps it, and is edited like any other ------------
  for (const rules of ["time-trial", "sprint", "rescue"]) {
    await page.selectOption("#rules", rules);
    await page.fill("#gen-seed", "3");
    await page.evaluate(() => delete document.body.dataset.generated);
    await page.click("#generate");
    await page.waitForSelector(`body[data-generated="${rules} 3"]`, { timeout: 15000 });
    await page.waitForSelector('body[data-closed="true"][data-violations]', { timeout: 15000 });
    const [n, v] = await page.evaluate(() => [Number(document.body.dataset.segments), document.body.dataset.violations]);
    await page.fill("#save-path", `gen-${rules}.yaml`);
    await page.click("#save");
    await page.waitForSelector(`body[data-saved="gen-${rules}.yaml"]`, { timeout: 10000 });
    const r = linesimCheck(["--rules", rules, path.join(dir, `gen-${rules}.yaml`)]);
    check(n > 0 && v === "0" && r.code === 0 && new RegExp(`line 0: ${n} segments?, [0-9.]+ m, closed`).test(r.out),
          `a generated ${rules} track: ${n} segments, ${v} violations, saved and checked by linesim check --rules\n` + r.out);
  }
  await page.screenshot({ path: path.join(shots, "studio_track.png") });
  // Edited, it is checked again: deleting its last segment opens the line.
  await page.click("#delete");
  await page.waitForSelector('body[data-closed="false"][data-violations]', { timeout: 10000 });
  check(true, "an edit of the generated track is checked again");
  await page.selectOption("#rules", "");

  // --- A live run at 1x -------------------------------------------------------------------------
  await page.click("#tab-live");
  await page.selectOption("#live-world", "worlds/default.yaml");
  await page.fill("#live-duration", "10");
  await page.fill("#live-controller", "line_follower");   // by its name, found in PATH
  await page.fill("#live-settings", "camera.pitch=60\n\nnoise.camera=2");
  await page.click("#live-start");
  await page.waitForSelector("body[data-live-pose]", { timeout: 10000 });
  const pose = () => page.evaluate(() => [document.body.dataset.livePose, Number(document.body.dataset.liveTime), document.body.dataset.liveFinished]);
  await sleep(1000);
  const [p1, t1, f1] = await pose();
  await sleep(1000);
  const [p2, t2, f2] = await pose();
  check(p1 !== p2 && t2 > t1 && f1 === undefined && f2 === undefined,
        `the pose changes while the run goes on (${p1} at ${t1} s, ${p2} at ${t2} s)`);
  check(t2 < 10, "at 1x the run is still going after two seconds of watching");
  await page.screenshot({ path: path.join(shots, "studio_live.png") });
  // Pause holds the run; Step lets exactly one step go.
  await page.click("#live-pause");
  await page.waitForSelector('body[data-live-paused="true"]', { timeout: 5000 });
  const stepNow = () => page.evaluate(() => Number(document.body.dataset.liveStep));
  await sleep(300);
  const held = await stepNow();
  await sleep(700);
  const stillHeld = await stepNow();
  await page.click("#live-step");
  await page.waitForFunction((n) => Number(document.body.dataset.liveStep) > n, held, { timeout: 5000 }).catch(() => {});
  await sleep(500);
  const stepped = await stepNow();
  const [heldTime, heldDistance] = await page.evaluate(() => [Number(document.body.dataset.liveTime), document.body.dataset.liveDistance]);
  check(stillHeld === held && stepped === held + 1, `pause holds the run (step ${held}, then ${stillHeld}) and Step lets one go (${stepped})`);
  const folder = await page.evaluate(() => document.getElementById("status").textContent.replace(/^run \d+ in /, ""));
  await page.click("#live-stop");
  await page.waitForURL(/replay\.html/, { timeout: 15000 });
  check(true, "when the run ends its replay page opens");
  const robotM = fs.readFileSync(path.join(dir, folder, "Robot.m"), "utf8");
  {
    const asRun = linesimCheck([path.join(dir, folder, "world.yaml")]).out;
    check(/pitch 60 deg/.test(asRun) && /noise: seed 1, camera 2,/.test(asRun),
          "the page's settings reach the run (its world.yaml: camera pitch 60, camera noise 2)\n" + asRun);
  }
  check(/xlabel\('time'\);\s*$/.test(robotM), "stop leaves a complete Robot.m (its footer written)");
  // The live distance chart's newest value is the run's own distance at that step.
  {
    const rows = fs.readFileSync(path.join(dir, folder, "trajectory.csv"), "utf8").trim().split("\n");
    const col = rows[0].split(",").indexOf("distance_to_line_mm");
    const row = rows.slice(1).map((r) => r.split(",")).find((r) => Math.abs(Number(r[0]) - heldTime) < 5e-4);
    check(row !== undefined && heldDistance !== undefined && Math.abs(Number(row[col]) - Number(heldDistance)) < 0.01,
          `the live distance to the line at ${heldTime} s (${heldDistance} mm) is trajectory.csv's (${row && row[col]} mm)`);
  }
  const summary = JSON.parse(fs.readFileSync(path.join(dir, folder, "summary.json"), "utf8"));
  check(summary.end_reason === "signal" && summary.robot_time_s < 10,
        `stop ends the run as Ctrl-C does (end_reason ${summary.end_reason}, ${summary.robot_time_s} s)`);
} finally {
  await close();
}
check(errors.length === 0, "no console error" + (errors.length ? ": " + errors.join(" | ") : ""));
check(offHost.length === 0, "no request off 127.0.0.1" + (offHost.length ? ": " + offHost.join(" ") : ""));

// --- Ctrl-C on the studio ends its runs, each folder complete ----------------------------------
const started = JSON.parse((await request(at("/api/run", { token, path: "worlds/default.yaml", duration: "30" }), { method: "POST", body: "" })).body);
await sleep(1500);
studio.proc.kill("SIGINT");
const studioStatus = await exited(studio.proc);
check(studioStatus === 0, `Ctrl-C stops the studio with status 0 (got ${studioStatus})`);
const m2 = fs.readFileSync(path.join(dir, started.folder, "Robot.m"), "utf8");
const s2 = JSON.parse(fs.readFileSync(path.join(dir, started.folder, "summary.json"), "utf8"));
check(/xlabel\('time'\);\s*$/.test(m2) && s2.end_reason === "signal",
      "the run it started ends as with Ctrl-C: complete Robot.m, end_reason signal");

// --- linesim run --live -------------------------------------------------------------------------
{
  // As docs/studio.md shows it: build/linesim run --live --duration 2 worlds/default.yaml
  const live = await startLinesim(["run", "--live", "--duration", "2", "worlds/default.yaml"], dir, "live");
  check(/#run=1$/.test(live.url), "linesim run --live prints the URL of its run");
  const { context: c2, close: close2 } = await launchChromium();
  try {
    const page = c2.pages()[0] || (await c2.newPage());
    await page.goto(live.url);
    await page.waitForSelector("body[data-live-pose]", { timeout: 10000 });
    await page.waitForURL(/replay\.html/, { timeout: 20000 });
    check(true, "the page watches the run from the shell and opens its replay at the end");
  } finally {
    await close2();
  }
  const code = await exited(live.proc);
  check(code === 0, `linesim run --live exits with the run's status 0 (got ${code})`);
  check(/xlabel\('time'\);\s*$/.test(fs.readFileSync(path.join(dir, "run", "latest", "Robot.m"), "utf8")) &&
        /^world: /m.test(live.output()), "its folder is complete and the summary printed");
  // Watched and paced, the run is the run: the same files as without --live.
  execFileSync(linesim, ["run", "-q", "--duration", "2", "--out", "plain", "worlds/default.yaml"], { cwd: dir });
  for (const f of ["Robot.m", "console.txt", "trajectory.csv"]) {
    check(fs.readFileSync(path.join(dir, "run", "latest", f)).equals(fs.readFileSync(path.join(dir, "plain", f))),
          `${f} of the live run is byte for byte that of linesim run`);
  }
}

fs.rmSync(dir, { recursive: true, force: true });
fs.rmSync(outside, { recursive: true, force: true });
if (failures.length) {
  console.log(`${failures.length} failed`);
  process.exit(1);
}
console.log("all passed");
