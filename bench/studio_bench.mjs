// The studio's budgets, measured: the page's load (navigation to the first track drawn from the
// server's answers), a camera-view preview (POST /api/camera on the default world, first with
// the world built and then from the server's last world), and a live run of the default world
// at 1x watched in headless Chromium: live states drawn per second by the page and the CPU the
// studio's server process uses (user + system time over wall time, from /proc).
//   node bench/studio_bench.mjs <linesim> [seconds watched=8]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../tests/replay/chromium.mjs";

const linesim = path.resolve(process.argv[2]);
const watchS = Number(process.argv[3] || 8);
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

const { context, close } = await launchChromium({ width: 1280, height: 860 });
const loads = [];
let draws = 0, cpu = 0, robotS = 0;
try {
  const page = context.pages()[0] || (await context.newPage());
  for (let i = 0; i < 5; i++) {
    const t0 = Date.now();
    await page.goto(url);
    await page.waitForSelector("body[data-segments]", { timeout: 20000 });
    loads.push(Date.now() - t0);
  }
  await page.click("#tab-live");
  await page.selectOption("#live-world", "default.yaml");
  await page.fill("#live-duration", String(watchS + 4));
  await page.click("#live-start");
  await page.waitForSelector("body[data-live-draws]", { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 1500));
  const d0 = Number(await page.evaluate(() => document.body.dataset.liveDraws));
  const r0 = Number(await page.evaluate(() => document.body.dataset.liveTime));
  const c0 = cpuTicks();
  const w0 = Date.now();
  await new Promise((r) => setTimeout(r, watchS * 1000));
  const wall = (Date.now() - w0) / 1000;
  draws = (Number(await page.evaluate(() => document.body.dataset.liveDraws)) - d0) / wall;
  robotS = (Number(await page.evaluate(() => document.body.dataset.liveTime)) - r0) / wall;
  cpu = (cpuTicks() - c0) / ticksPerS / wall;
  await page.click("#live-stop");
} finally {
  await close();
}
proc.kill("SIGINT");
await new Promise((r) => proc.on("exit", r));
fs.rmSync(dir, { recursive: true, force: true });
console.log(`page load: median ${median(loads)} ms (${loads.join(", ")})`);
console.log(`camera preview: first ${first.toFixed(1)} ms (world built), then median ${median(cached).toFixed(1)} ms, max ${Math.max(...cached).toFixed(1)} ms`);
console.log(`live at 1x over ${watchS} s: ${draws.toFixed(1)} states drawn per second, robot time ${robotS.toFixed(3)} s per second, server CPU ${(cpu * 100).toFixed(1)} % of one core`);
