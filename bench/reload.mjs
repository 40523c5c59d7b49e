// Save-to-reload in a real browser, run by hand:
//   (cd bench && npm install --no-save playwright-core) &&
//   [JOBS=N] node bench/reload.mjs [PAVIMERO [SITE [DATA PAGE]]]
//
// Serves the starter site (or SITE, a folder holding webInput/) with
// `pavimero serve`, opens PAGE (its page, posts/welcome/index.html) in headless Chromium
// (/usr/bin/chromium) and saves DATA (a post, webInput/posts/welcome.md) 20 times as an
// editor does: the first "title" changed, the new bytes to a temporary
// file, then a rename over the old one. Each time is from the rename to the new text present in
// the open page's DOM, reported by the page itself: when it parses a new
// document, and on every change of the document in place.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync, cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { connect } from "node:net";
import { chromium } from "playwright-core";

const pavimero = resolve(process.argv[2] ?? "build/pavimero");
const scratch = mkdtempSync(join(tmpdir(), "pavimero-reload-"));
const site = join(scratch, "site");
if (process.argv[3]) {
  cpSync(join(resolve(process.argv[3]), "webInput"), join(site, "webInput"), { recursive: true });
} else {
  spawnSync("mkdir", [site]);
  spawnSync(pavimero, ["init"], { cwd: site });
}
const cards = join(site, process.argv[4] ?? "webInput/posts/welcome.md");
const opened = process.argv[5] ?? "posts/welcome/index.html";
const original = readFileSync(cards, "utf8");
// The first title: a JSON entry's ("title": "...") or a post's front matter (title: "...").
const [titled, key, marker] = original.match(/("?title"?: ")([^"]+)"/);

const jobs = process.env.JOBS ? ["-j", process.env.JOBS] : [];
const server = spawn(pavimero, ["serve", "--port", "0", ...jobs], { cwd: site, stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((done) => {
  let out = "";
  let address = null;
  // Keeps only what the address line needs: a build's lines of a big site,
  // gathered whole, would slow this reader until the server waits on it.
  server.stdout.on("data", (chunk) => {
    out = (out + chunk).slice(-4096);
    // The address comes as the server listens; the pages once the first
    // build has ended.
    const found = out.match(/http:\/\/127\.0\.0\.1:\d+\/ \(Ctrl-C/);
    if (found) address = found[0].slice(0, -8);
    if (address && out.includes("pavimero serve: built")) done(address);
  });
});

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage();
let seen = null;
await page.exposeFunction("pavimeroSeen", (text) => seen?.(text));
// Runs in every document the tab loads: tells its text whenever it changes.
await page.addInitScript(() => {
  const tell = () => window.pavimeroSeen(document.documentElement.textContent);
  new MutationObserver(tell).observe(document, { subtree: true, childList: true, characterData: true });
});
await page.goto(url + opened);
await page.waitForTimeout(300);

// The server's side: when the event of each build reaches a plain client.
let eventAt = 0;
const port = Number(url.match(/:(\d+)\//)[1]);
const stream = connect(port, "127.0.0.1", () =>
  stream.write("GET /__pavimero/events HTTP/1.1\r\nHost: localhost\r\n\r\n"));
stream.on("data", (bytes) => { if (String(bytes).includes("event: built")) eventAt = performance.now(); });
const events = [];
const times = [];
for (let i = 0; i < 20; i++) {
  const text = `Saved ${i} ${Date.now()}`;
  writeFileSync(cards + ".tmp", original.replace(titled, `${key}${text}"`));
  const shown = new Promise((done) => {
    seen = (body) => body.includes(text) && done(performance.now());
  });
  const renamed = performance.now();
  renameSync(cards + ".tmp", cards);
  times.push((await shown) - renamed);
  events.push(eventAt - renamed);
  await page.waitForTimeout(150);
}
times.sort((a, b) => a - b);
const median = (times[9] + times[10]) / 2;
console.log(`saves: ${times.length}, median ${median.toFixed(1)} ms, min ${times[0].toFixed(1)}, max ${times[19].toFixed(1)}, ` +
  `p90 ${times[17].toFixed(1)} ms`);
console.log(times.map((t) => t.toFixed(1)).join(" "));
events.sort((a, b) => a - b);
console.log(`the server's event: median ${((events[9] + events[10]) / 2).toFixed(1)} ms, ` +
  `min ${events[0].toFixed(1)}, max ${events[19].toFixed(1)}`);
stream.destroy();
await browser.close();
server.kill("SIGTERM");
rmSync(scratch, { recursive: true, force: true });
