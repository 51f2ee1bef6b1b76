// The compare page in real headless Chromium: it opens from disk with no console error and no
// network request; the slider puts both robots at the poses each run's trajectory.csv recorded;
// the divergence button lands on the first step whose Robot.m rows differ, with that step's
// frames; the controls stay in view in a small window and on a phone.
//   node compare_page_test.mjs <run A> <run B> <compare.html> <screenshot.png>
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "./chromium.mjs";

const [runA, runB, pagePath, screenshot] = process.argv.slice(2);
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? "ok   " : "FAIL ") + what);
}

function trajectory(dir) {
  const csv = fs.readFileSync(path.join(dir, "trajectory.csv"), "utf8").trim().split("\n");
  const header = csv[0].split(",");
  return csv.slice(1).map((line) => {
    const cells = line.split(",");
    return Object.fromEntries(header.map((h, i) => [h, cells[i]]));
  });
}
function robotRows(dir) {
  const lines = fs.readFileSync(path.join(dir, "Robot.m"), "utf8").split("\n");
  const from = lines.indexOf("A = [") + 1;
  const to = lines.indexOf("];", from);
  return lines.slice(from, to);
}
const rows = { a: trajectory(runA), b: trajectory(runB) };
const ra = robotRows(runA), rb = robotRows(runB);
let firstDiff = -1;
for (let i = 0; i < Math.max(ra.length, rb.length); i++) {
  if (ra[i] !== rb[i]) { firstDiff = i; break; }
}
check(firstDiff > 0, `the two runs' Robot.m first differ at row ${firstDiff + 1}`);

const { context, close } = await launchChromium();
const pageUrl = pathToFileURL(pagePath).href;
const errors = [];
const requests = [];
try {
  const page = context.pages()[0] || (await context.newPage());
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === pageUrl || url.startsWith("data:")) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const opened = Date.now();
  await page.goto(pageUrl);
  await page.waitForSelector('#compare[data-ready="true"]', { timeout: 30000 });
  console.log(`info interactive after ${Date.now() - opened} ms`);
  const state = () => page.$eval("#compare", (el) => ({ ...el.dataset }));

  // The slider at five steps: each robot where its own trajectory.csv puts it.
  const last = Math.min(rows.a.length, rows.b.length);
  for (const k of [1, 2, Math.floor(last / 3), Math.floor((2 * last) / 3), last]) {
    await page.$eval("#slider", (el, v) => {
      el.value = String(v);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }, k);
    const s = await state();
    for (const run of ["a", "b"]) {
      const row = rows[run][k - 1];
      const got = ["XM", "ZM", "HeadingRad", "TimeS"].map((f) => Number(s[run + f]));
      const want = [row.x_m, row.z_m, row.heading_rad, row.time_s].map(Number);
      check(Number(s[run + "Step"]) === k && got.every((v, i) => v === want[i]),
            `slider to step ${k}: robot ${run.toUpperCase()} at (${got.slice(0, 3)}) as recorded`);
    }
  }

  // The divergence button: both runs at the step of the first differing Robot.m row (row i is
  // step i, at robot time 0.016 i), each showing a camera frame of that step.
  await page.click("#diverge");
  const d = await state();
  const rowTime = Number(ra[firstDiff].split(/\s+/)[0]);
  for (const run of ["a", "b"]) {
    check(Number(d[run + "Step"]) === firstDiff + 1 && Number(d[run + "TimeS"]).toFixed(6) === rowTime.toFixed(6),
          `first difference: ${run.toUpperCase()} at step ${d[run + "Step"]}, t = ${d[run + "TimeS"]} ` +
          `(Robot.m row ${firstDiff + 1}, t = ${rowTime})`);
    check(Number(d[run + "Frame"]) >= 0, `first difference: ${run.toUpperCase()} shows frame ${d[run + "Frame"]}`);
  }
  const note = await page.$eval("#divergence", (el) => el.textContent);
  check(note.includes(`row ${firstDiff + 1}`), `the note names the row: "${note}"`);

  // Both summaries, with their differences.
  const table = await page.$eval("#figures", (el) => el.innerText);
  const sa = JSON.parse(fs.readFileSync(path.join(runA, "summary.json"), "utf8"));
  const sb = JSON.parse(fs.readFileSync(path.join(runB, "summary.json"), "utf8"));
  check(table.includes(sa.distance_travelled_m.toFixed(3)) && table.includes(sb.distance_travelled_m.toFixed(3)),
        "summary table holds both runs' distance travelled");

  for (const [w, h] of [[1024, 640], [390, 844]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(100);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= w, `${w} x ${h}: page ${width} px wide fits`);
    for (const end of [false, true]) {
      await page.evaluate((e) => window.scrollTo(0, e ? document.body.scrollHeight : 0), end);
      await page.waitForTimeout(50);
      const outside = await page.evaluate(() =>
        ["#play", "#slider", "#clock", "#diverge"].filter((sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return !(r.width > 0 && r.top >= 0 && r.bottom <= innerHeight && r.right <= innerWidth);
        }));
      check(outside.length === 0, `${w} x ${h}, scrolled to the ${end ? "end" : "top"}: controls in view` +
            (outside.length ? ` (not: ${outside.join(" ")})` : ""));
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click("#diverge");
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
