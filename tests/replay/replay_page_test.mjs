// The replay page in real headless Chromium, as a user sees it: it opens from disk with no
// console error and no network request, the slider and the keys move the robot to the poses
// recorded in trajectory.csv, the display panel shows exactly what the controller pasted at
// that step, play advances time, and the layout fits a laptop and a phone. It explains the run:
// the header (and the title) names the world, the controller, the noise, the settings and the
// folder; the lap marks sit at the times summary.json gives; it opens on the first step with a
// camera frame, or at the time #t= names; the controls stay in view in a small window and on a
// phone.
//   node replay_page_test.mjs <run folder with replay.html, trajectory.csv, masks.bin> <screenshot.png>
// masks.bin (from replay_fixture): width, height, count as uint32 LE, then count displays of
// width x height BGRA words, one per step from step 0 (the start).
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./chromium.mjs";

const [runDir, screenshot] = process.argv.slice(2);
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? "ok   " : "FAIL ") + what);
}

// trajectory.csv rows by step (row i is step i + 1).
const csv = fs.readFileSync(path.join(runDir, "trajectory.csv"), "utf8").trim().split("\n");
const header = csv[0].split(",");
const rows = csv.slice(1).map((line) => {
  const cells = line.split(",");
  return Object.fromEntries(header.map((h, i) => [h, cells[i]]));
});

const summary = JSON.parse(fs.readFileSync(path.join(runDir, "summary.json"), "utf8"));

const masks = fs.readFileSync(path.join(runDir, "masks.bin"));
const [mw, mh, mcount] = [0, 4, 8].map((o) => masks.readUInt32LE(o));
function maskRgb(step) {
  const out = [];
  const base = 12 + step * mw * mh * 4;
  for (let i = 0; i < mw * mh; i++) {
    const b = masks[base + 4 * i], g = masks[base + 4 * i + 1], r = masks[base + 4 * i + 2];
    out.push(r, g, b);
  }
  return out;
}

const { context, close } = await launchChromium();
const pageUrl = pathToFileURL(path.join(runDir, "replay.html")).href;
const errors = [];
const requests = [];
try {
  const page = context.pages()[0] || (await context.newPage());
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("request", (r) => {
    if (r.url() !== pageUrl && !r.url().startsWith("data:")) requests.push(r.url());
  });
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === pageUrl || url.startsWith("data:")) return route.continue();
    requests.push(url);
    return route.abort();
  });

  const opened = Date.now();
  await page.goto(pageUrl);
  await page.waitForSelector('#replay[data-ready="true"]', { timeout: 30000 });
  console.log(`info interactive after ${Date.now() - opened} ms`);
  const state = () => page.$eval("#replay", (el) => ({ ...el.dataset }));

  // The header and the title: how the run was made (replay_fixture passes what linesim does).
  const header = await page.$eval("header", (el) => el.innerText);
  const title = await page.title();
  const folder = fs.realpathSync(runDir);
  for (const want of [summary.world, "replay_fixture --as-run-by linesim", "noise.seed=1",
                      "off (seed 1)", folder]) {
    check(header.includes(want) && title.includes(want), `header and title show "${want}"`);
  }

  // Opened on the first step with a camera frame: step 1, since the camera reads every step.
  const opened0 = await state();
  check(Number(opened0.frame) >= 0 && Number(opened0.step) === 1,
        `opens on the first step with a frame (step ${opened0.step}, frame ${opened0.frame})`);

  // The lap: one mark per gate crossing on each chart's time axis, the one that ends lap 1 at
  // the time summary.json gives (a dashed green line in that pixel column).
  check(summary.lap_times_s.length === 1 && summary.first_lap_s > 0,
        `summary.json: one lap, ${summary.first_lap_s} s`);
  for (const id of ["speeds", "distance"]) {
    const green = await page.$eval(`#${id}`, (c, t) => {
      const d = c.dataset;
      const x = Number(d.x0) + (Number(d.x1) - Number(d.x0)) * t / Number(d.t1);
      const dpr = c.width / c.clientWidth;
      const ctx = c.getContext("2d");
      const hits = [];
      for (const dx of [-1, 0, 1]) {
        let n = 0;
        for (let y = Number(d.y0) + 14; y < Number(d.y1) - 2; y++) {
          const [r, g, b] = ctx.getImageData(Math.round((x + dx) * dpr), Math.round(y * dpr), 1, 1).data;
          if (g > 120 && r < 80 && b < 100) n++;
        }
        hits.push(n);
      }
      return hits;
    }, summary.first_lap_s);
    check(Math.max(...green) > 20, `${id} chart: lap mark at ${summary.first_lap_s} s (${green} green pixels)`);
  }

  // The slider to step k: the robot at the pose recorded for step k, the display as pasted.
  const last = rows.length;
  check(mcount === last + 1, `masks.bin holds steps 0 to ${last}`);
  for (const k of [1, 2, Math.floor(last / 3), last - 1, last]) {
    await page.$eval("#slider", (el, v) => {
      el.value = String(v);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }, k);
    const s = await state();
    const row = rows[k - 1];
    check(Number(s.step) === k && Number(s.timeS) === Number(row.time_s),
          `slider to step ${k}: step ${s.step}, time ${s.timeS} (trajectory.csv ${row.time_s})`);
    check(Number(s.xM) === Number(row.x_m) && Number(s.zM) === Number(row.z_m) &&
          Number(s.headingRad) === Number(row.heading_rad),
          `step ${k}: robot at (${s.xM}, ${s.zM}, ${s.headingRad}) as recorded`);
    const shown = await page.$eval("#display", (c) =>
      Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data)
        .filter((_, i) => i % 4 !== 3));
    const expected = maskRgb(k);
    const same = shown.length === expected.length && shown.every((v, i) => v === expected[i]);
    const marked = expected.filter((v, i) => i % 3 === 1 && v === 250).length;
    check(same, `step ${k}: display panel equals the mask pasted (${marked} marked pixels)`);
  }

  // Keys: one step forward and back.
  await page.$eval("#slider", (el) => { el.value = "10"; el.dispatchEvent(new Event("input")); });
  await page.keyboard.press("ArrowRight");
  check(Number((await state()).step) === 11, "right arrow: one step forward");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("ArrowLeft");
  check(Number((await state()).step) === 9, "left arrow: one step back");

  // Play advances time; pause stops it.
  const before = Number((await state()).timeS);
  await page.selectOption("#speed", "10");
  await page.click("#play");
  await page.waitForFunction((t) => Number(document.getElementById("replay").dataset.timeS) > t,
                             before, { timeout: 10000 });
  check((await state()).playing === "true", "play: playing, time advances");
  await page.click("#play");
  const paused = Number((await state()).timeS);
  await page.waitForTimeout(300);
  check(Number((await state()).timeS) === paused && (await state()).playing === "false",
        "pause: time stands still");

  // Laptop, small window and phone: nothing wider than the window, and the controls in view at
  // the top of the page and scrolled to its end.
  for (const [w, h] of [[1280, 800], [1024, 640], [390, 844]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(100);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= w, `${w} x ${h}: page ${width} px wide fits`);
    for (const where of ["top", "bottom"]) {
      await page.evaluate((end) => window.scrollTo(0, end ? document.body.scrollHeight : 0),
                          where === "bottom");
      await page.waitForTimeout(50);
      const outside = await page.evaluate(() =>
        ["#play", "#back", "#forward", "#speed", "#slider", "#clock"].filter((sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return !(r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight &&
                   r.right <= innerWidth);
        }));
      check(outside.length === 0, `${w} x ${h}, scrolled to the ${where}: controls in view` +
            (outside.length ? ` (not: ${outside.join(" ")})` : ""));
    }
  }
  await page.evaluate(() => window.scrollTo(0, 0));

  // A link to a moment: #t= opens there (the nearest step), and moving on writes it back.
  await page.goto(pageUrl + "#t=12.5");
  await page.waitForSelector('#replay[data-ready="true"]', { timeout: 30000 });
  const atT = await state();
  check(Math.abs(Number(atT.timeS) - 12.5) <= 0.008, `#t=12.5 opens at t = ${atT.timeS} s`);
  await page.keyboard.press("ArrowRight");
  const moved = await state();
  const hash = await page.evaluate(() => location.hash);
  check(hash === "#t=" + Number(moved.timeS).toFixed(3), `one step on, the URL holds ${hash}`);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.$eval("#slider", (el, v) => { el.value = String(v); el.dispatchEvent(new Event("input")); },
                   Math.floor(last * 0.6));
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`info screenshot ${screenshot}`);
} finally {
  await close();
}
check(errors.length === 0, `no console error${errors.length ? ": " + errors.join(" | ") : ""}`);
check(requests.length === 0, `no network request${requests.length ? ": " + requests.join(" ") : ""}`);
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
