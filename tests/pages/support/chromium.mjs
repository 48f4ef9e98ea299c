// Launches the system's Chromium for the page tests: headless, with a fresh profile of its own (playwright-core
// makes one per launch) and without the background traffic that would reach for the network.
import fs from "node:fs";
import { chromium } from "playwright-core";

const chromium_args = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function launch_chromium() {
  const executable = process.env.KESTMOR_CHROMIUM || "/usr/bin/chromium";
  if (!fs.existsSync(executable)) {
    throw new Error(`Chromium not found at "${executable}" (set KESTMOR_CHROMIUM, or run scripts/install-deps.sh)`);
  }
  return chromium.launch({ executablePath: executable, headless: true, args: chromium_args });
}
