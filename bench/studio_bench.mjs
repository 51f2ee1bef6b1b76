// The studio's budgets, measured: the page's load (navigation to the first track drawn from the
// server's answers), a camera-view preview (POST /api/camera on the default world, first with
// the world built and then from the server's last world), and a live run of the default world
// at 1x watched in headless Chromium: live states drawn per second by the page and the CPU the
// studio's server process uses (user + system time over wall time, from /proc).
// "Frames drawn per second" is animation-frame callbacks that drew a state newer than the one
// drawn before, per second of wall time; the page's own counters (data-live-draws,
// data-live-frames: callbacks while a run is watched, data-live-draw-ms: time spent drawing)
// are read at both ends of the window watched; a blank page in the same browser counts its
// animation frames over the same window (in a second browser), for what Chromium gives a page on
// the machine meanwhile. The live run is repeated `runs` times and each
// figure is given as the median of the runs. With `unlimited`, both browsers run with Chromium's
// frame-rate limit lifted (--disable-frame-rate-limit --disable-gpu-vsync): animation frames
// then come as fast as the page lets them, so frames drawn counts every new state the page can
// draw, not what the display's 60 Hz (or a loaded machine's headless Chromium) offers.
//   node bench/studio_bench.mjs <linesim> [seconds watched=8] [runs=3] [unlimited]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../tests/replay/chromium.mjs";

const linesim = path.resolve(process.argv[2]);
const watchS = Number(process.argv[3] || 8);
const liveRuns = Number(process.argv[4] || 3);
const unlimited = process.argv[5] === "unlimited";
const browserArgs = unlimited ? ["--disable-frame-rate-limit", "--disable-gpu-vsync"] : [];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "studio-bench-"));
fs.copyFileSync("worlds/default.yaml", path.join(dir, "default.yaml"));
const proc = spawn(linesim, ["studio", dir], { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve) => {
  let out = "";
  proc.stdout.on("data", (d) => {
    out += d;
    const m = /studio: (http:\S+)/.exec(out);
    if (m) resolve(m[1]);
  });
});
const base = new URL(url);
const token = base.searchParams.get("token");
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const cpuTicks = () => {
  const f = fs.readFileSync(`/proc/${proc.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(f[11]) + Number(f[12]);  // utime + stime
};
const ticksPerS = 100;  // USER_HZ on Linux

// Camera previews.
const world = fs.readFileSync(path.join(dir, "default.yaml"), "utf8");
const preview = async (s) => {
  const t0 = performance.now();
  const r = await fetch(new URL(`/api/camera?token=${token}&line=0&s=${s}`, base), { method: "POST", body: world });
  await r.arrayBuffer();
  return performance.now() - t0;
};
const first = await preview(0);
const cached = [];
for (let i = 1; i <= 20; i++) cached.push(await preview(i * 0.1));

const { context, close } = await launchChromium({ width: 1280, height: 860 }, browserArgs);
const other = await launchChromium({ width: 1280, height: 860 }, browserArgs);
const loads = [];
const live = [];
try {
  const page = context.pages()[0] || (await context.newPage());
  for (let i = 0; i < 5; i++) {
    const t0 = Date.now();
    await page.goto(url);
    await page.waitForSelector("body[data-segments]", { timeout: 20000 });
    loads.push(Date.now() - t0);
  }
  for (let k = 0; k < liveRuns; k++) {
    await page.goto(url);
    await page.waitForSelector("body[data-segments]", { timeout: 20000 });
    await page.click("#tab-live");
    await page.selectOption("#live-world", "default.yaml");
    await page.fill("#live-duration", String(watchS + 4));
    await page.click("#live-start");
    await page.waitForSelector("body[data-live-draws]", { timeout: 10000 });
    await new Promise((r) => setTimeout(r, 1500));
    const read = () => page.evaluate(() => {
      const d = document.body.dataset;
      return { draws: Number(d.liveDraws), frames: Number(d.liveFrames), ms: Number(d.liveDrawMs),
               slow: Number(d.liveSlow), time: Number(d.liveTime) };
    });
    // What the browser gives a blank page meanwhile: animation frames per second over the same
    // window, in a second browser (a second page of the same one would hide the first, whose
    // animation frames would then almost stop).
    const blank = await other.context.newPage();
    await blank.goto("about:blank");
    const idle = blank.evaluate((ms) => new Promise((done) => {
      let n = 0;
      const t0 = performance.now();
      const tick = (t) => { n++; if (t - t0 < ms) requestAnimationFrame(tick); else done(n / ((t - t0) / 1000)); };
      requestAnimationFrame(tick);
    }), watchS * 1000);
    const a = await read();
    const c0 = cpuTicks();
    const w0 = Date.now();
    await new Promise((r) => setTimeout(r, watchS * 1000));
    const b = await read();
    const wall = (Date.now() - w0) / 1000;
    const cpu = (cpuTicks() - c0) / ticksPerS / wall;
    live.push({ draws: (b.draws - a.draws) / wall, frames: (b.frames - a.frames) / wall,
                drawMs: (b.ms - a.ms) / Math.max(1, b.draws - a.draws), slow: b.slow - a.slow,
                robot: (b.time - a.time) / wall, cpu, blank: await idle });
    await blank.close();
    await page.click("#live-stop");

    await page.waitForURL(/replay\.html/, { timeout: 20000 });   // the run ended, its replay opened
  }
} finally {
  await close();
  await other.close();
  proc.kill("SIGINT");
}
await new Promise((r) => (proc.exitCode !== null ? r() : proc.on("exit", r)));
fs.rmSync(dir, { recursive: true, force: true });
console.log(`page load: median ${median(loads)} ms (${loads.join(", ")})`);
console.log(`camera preview: first ${first.toFixed(1)} ms (world built), then median ${median(cached).toFixed(1)} ms, max ${Math.max(...cached).toFixed(1)} ms`);
const med = (key) => median(live.map((r) => r[key]));
const all = (key, n) => live.map((r) => r[key].toFixed(n)).join(", ");
console.log(`live at 1x, ${liveRuns} runs of ${watchS} s watched${unlimited ? ", frame-rate limit lifted" : ""} (medians; each run in brackets):`);
console.log(`  frames drawn (animation frames that drew a new state) ${med("draws").toFixed(1)}/s [${all("draws", 1)}]`);
console.log(`  animation frames ${med("frames").toFixed(1)}/s [${all("frames", 1)}], drawing ${med("drawMs").toFixed(2)} ms a frame drawn [${all("drawMs", 2)}], frames over 8 ms to draw [${all("slow", 0)}]`);
console.log(`  a blank page in a second browser meanwhile: animation frames ${med("blank").toFixed(1)}/s [${all("blank", 1)}]`);
console.log(`  robot time ${med("robot").toFixed(3)} s per second, server CPU ${(med("cpu") * 100).toFixed(1)} % of one core [${live.map((r) => (r.cpu * 100).toFixed(1)).join(", ")}]`);
