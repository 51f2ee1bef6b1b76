// Time for a replay page (or a compare page) to become interactive in headless Chromium
// (Debian's, driven by playwright-core): from the start of navigation to
// #replay[data-ready="true"] (#compare for a compare page), that is the data parsed and the
// first step drawn. Also the page's size. Optionally a screenshot at a given fraction of the run.
//   node bench/replay_page_bench.mjs <replay.html | compare.html> [runs=5] [screenshot.png] [fraction=0.6]
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../tests/replay/chromium.mjs";

const [file, runsArg, shot, fractionArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);
const url = pathToFileURL(path.resolve(file)).href;
const { context, close } = await launchChromium();
const times = [];
try {
  const page = context.pages()[0] || (await context.newPage());
  for (let i = 0; i < runs; i++) {
    const start = Date.now();
    await page.goto(url);
    await page.waitForSelector('#replay[data-ready="true"], #compare[data-ready="true"]',
                               { timeout: 60000 });
    times.push(Date.now() - start);
  }
  if (shot) {
    await page.$eval("#slider", (el, f) => {
      el.value = String(Math.round(Number(el.max) * f));
      el.dispatchEvent(new Event("input"));
    }, Number(fractionArg || 0.6));
    await page.screenshot({ path: shot });
  }
} finally {
  await close();
}
times.sort((a, b) => a - b);
const mb = fs.statSync(file).size / 1e6;
console.log(`${file}: ${mb.toFixed(2)} MB; interactive after ${times.join(", ")} ms ` +
            `(median ${times[Math.floor(times.length / 2)]} ms)`);
