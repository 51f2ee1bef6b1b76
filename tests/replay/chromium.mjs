// Debian's Chromium driven by playwright-core, started the one way this machine allows: headless,
// without the sandbox (tests run as root), with no background networking (the network is
// closed), in a fresh profile. Used by the replay page's browser test and its benchmark.
import { chromium } from "playwright-core";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

// Returns the browser context and a close() that ends it and removes its profile. `extraArgs`
// are further Chromium switches (the studio's benchmark lifts the frame-rate limit with them).
export async function launchChromium(viewport = { width: 1280, height: 800 }, extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "replay-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           ...extraArgs],
    viewport,
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}
