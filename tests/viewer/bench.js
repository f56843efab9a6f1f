// Benchmark (not a test): the time from a palette or span change to the new
// picture on screen, measured in the page (from the control's change to the
// animation frame after the picture is drawn), at 640x480 and 1280x1024,
// and the palette change again with seven regions drawn and measured by the
// server (boxes, ellipses and a line, with their names).
//
//   TESSIVAR_TOOL=build/tools/tessivar TESSIVAR_NODE_DIR=build/tests/viewer/node \
//     taskset -c 6 node tests/viewer/bench.js [ROUNDS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { dataFile, launchBrowser, startServer, tempDir } from './support.js';

const rounds = Number(process.argv[2] || 30);
const work = tempDir('tessivar-view-bench-');
function pgm(name, w, h) {
  const head = Buffer.from(`P5\n${w} ${h}\n65535\n`), body = Buffer.alloc(w * h * 2);
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) {
      const r = Math.hypot(x - w / 2, y - h / 2) / Math.hypot(w / 2, h / 2);
      body.writeUInt16BE(Math.round(18000 + 2500 * (1 - r) + ((x * 7919 + y * 104729) % 97)), 2 * (y * w + x));
    }
  const p = path.join(work, name);
  fs.writeFileSync(p, Buffer.concat([head, body]));
  return p;
}
const files = [pgm('scene-640x480.pgm', 640, 480), pgm('scene-1280x1024.pgm', 1280, 1024)];
const jpeg = dataFile('ir_2412.jpg');
if (jpeg) files.push(jpeg);

const browser = await launchBrowser();  // first: it may exit (no chromium) before a server is left behind
const server = await startServer(files);
const page = await browser.newPage({ viewport: { width: 1900, height: 1300 } });
await page.goto(server.url);
await page.waitForSelector('.card');

const pictures = () => page.evaluate(() => Number(document.body.dataset.pictures || 0));
async function settle(action) {
  const n = await pictures();
  await action();
  await page.waitForFunction((k) => Number(document.body.dataset.pictures || 0) > k && !document.body.dataset.busy, n);
}
function stats(v) {
  const s = [...v].sort((a, b) => a - b), q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(1)} ms, p90 ${q(0.9).toFixed(1)} ms, min ${s[0].toFixed(1)} ms (${s.length} changes)`;
}

// The server and browser are stopped however the run ends.
try {
  console.log(`${os.cpus()[0].model}, ${os.cpus().length} logical processors visible, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  for (const f of files) {
    const name = path.basename(f);
    await settle(() => page.locator('.card', { hasText: name }).click());
    for (const [what, change] of [
      ['palette', (i) => page.selectOption('#palette', i % 2 ? 'rainbow' : 'iron')],
      ['span', (i) => page.fill('#span-high', String(i % 2 ? 24000 : 26000)).then(() => page.locator('#span-high').press('Enter'))],
    ]) {
      if (what === 'span') {
        await settle(() => page.selectOption('#span', 'fixed'));
        if (f === jpeg) continue;  // raw counts above: the synthetic frames only
      }
      await page.evaluate(() => { window.tessivarViewer.timings.length = 0; });
      for (let i = 0; i < rounds; ++i) await settle(() => change(i));
      const t = await page.evaluate(() => window.tessivarViewer.timings.slice());
      console.log(`${name}: ${what} change to picture on screen: ${stats(t)}`);
    }
    await settle(() => page.selectOption('#span', 'auto'));
    // Seven regions dragged over the picture, then the palette changes again.
    const box = await page.locator('#overlay').boundingBox();
    for (const [i, kind] of ['box', 'box', 'box', 'box', 'ellipse', 'ellipse', 'line'].entries()) {
      await page.locator(`input[name=tool][value=${kind}]`).check();
      const x0 = box.x + box.width * (0.05 + 0.13 * i), y0 = box.y + box.height * 0.2;
      await page.mouse.move(x0, y0);
      await page.mouse.down();
      await page.mouse.move(x0 + box.width * 0.1, y0 + box.height * 0.5, { steps: 2 });
      await page.mouse.up();
      // Measured (and, where the server draws regions, drawn).
      await page.waitForFunction((k) => document.querySelectorAll('#measurements tbody td.count').length === k &&
        [...document.querySelectorAll('#measurements tbody td.count')].every((td) => td.textContent !== '') &&
        !document.body.dataset.busy, i + 1);
    }
    await page.evaluate(() => { window.tessivarViewer.timings.length = 0; });
    for (let i = 0; i < rounds; ++i) await settle(() => page.selectOption('#palette', i % 2 ? 'rainbow' : 'iron'));
    const t = await page.evaluate(() => window.tessivarViewer.timings.slice());
    console.log(`${name}: palette change with 7 regions to picture on screen: ${stats(t)}`);
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(work, { recursive: true, force: true });
}
