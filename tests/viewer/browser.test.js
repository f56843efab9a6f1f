// The viewer in headless chromium against the tool: the readout at a pixel
// is `render --spot`, the picture after a palette change is `render
// --palette P` pixel for pixel, a box's values are `--box`, an isotherm's
// count is the tool's, regions drawn in the page come back drawn, named
// and measured as the tool does, and a sequence plays both of its frames.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { dataFile, launchBrowser, nodePackage, startServer, tempDir, tool, TOOL } from './support.js';

const browser = await launchBrowser();  // skips (77) without chromium, outside CI
const { PNG } = nodePackage('pngjs');
const jpeg = dataFile('ir_2412.jpg'), seq = dataFile('sample.seq');
const noData = !jpeg || !seq ? 'the sample files are absent' : false;
const shots = process.env.TESSIVAR_VIEWER_SHOTS;  // a folder for screenshots, when set
let work, server, page;

before(async () => {
  work = tempDir();
  // A small uncalibrated frame: the viewer must work without the samples too.
  const w = 96, h = 64, head = Buffer.from(`P5\n${w} ${h}\n65535\n`), body = Buffer.alloc(w * h * 2);
  for (let i = 0; i < w * h; ++i) body.writeUInt16BE(20000 + 7 * (i % w) + 11 * Math.floor(i / w) + (i % 13) * 5, 2 * i);
  fs.writeFileSync(path.join(work, 'synthetic.pgm'), Buffer.concat([head, body]));
  server = await startServer([path.join(work, 'synthetic.pgm'), ...(noData ? [] : [jpeg, seq])]);
  page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  page.on('pageerror', (e) => { throw e; });
  await page.goto(server.url);
  await page.waitForSelector('.card');
});

after(async () => {
  await browser.close();
  if (server) assert.equal(await server.stop(), 0, `the server stops cleanly on SIGTERM: ${server.stderr()}`);
  fs.rmSync(work, { recursive: true, force: true });
});

const pictures = () => page.evaluate(() => Number(document.body.dataset.pictures || 0));

// Runs an action and waits for the next picture on screen (and its
// measurements) after it.
async function afterPicture(action) {
  const n = await pictures();
  await action();
  await page.waitForFunction((k) => Number(document.body.dataset.pictures || 0) > k, n);
  await page.waitForFunction(() => !document.body.dataset.busy);
}

async function openFile(name) {
  await afterPicture(() => page.locator('.card', { hasText: name }).click());
}

// The canvas's pixels (RGBA).
async function canvasPixels() {
  const b64 = await page.evaluate(() => {
    const c = document.getElementById('picture');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// The tool's PNG as RGBA.
function toolPicture(input, ...args) {
  const out = path.join(work, `t${Math.random().toString(36).slice(2)}.png`);
  tool('render', input, '-o', out, '--no-bar', ...args);
  return PNG.sync.read(fs.readFileSync(out));
}

function samePicture(got, png, what) {
  assert.equal(got.length, png.width * png.height * 4, `${what}: size`);
  let diff = 0;
  for (let i = 0; i < got.length; ++i) diff += got[i] !== png.data[i];
  assert.equal(diff, 0, `${what}: ${diff} bytes differ from the tool's`);
}

// The page position of frame pixel (x, y)'s centre.
async function pixelPosition(x, y) {
  const box = await page.locator('#overlay').boundingBox();
  const [fw, fh] = await page.evaluate(() => [window.tessivarViewer.state.info.frame_width, window.tessivarViewer.state.info.frame_height]);
  return { x: box.x + ((x + 0.5) / fw) * box.width, y: box.y + ((y + 0.5) / fh) * box.height };
}

async function hover(x, y) {
  const p = await pixelPosition(x, y);
  await page.mouse.move(p.x, p.y);
  await page.waitForFunction(([a, b]) => {
    const r = document.getElementById('readout');
    return r.dataset.x === String(a) && r.dataset.y === String(b);
  }, [x, y]);
  return page.locator('#readout').textContent();
}

async function tool_(name) {
  await page.locator(`input[name=tool][value=${name}]`).check();
}

test('an uncalibrated frame: raw readout and the palette change, pixel for pixel', async () => {
  const file = path.join(work, 'synthetic.pgm');
  await openFile('synthetic.pgm');
  assert.match(await hover(10, 20), new RegExp(`raw ${20000 + 70 + 220 + ((20 * 96 + 10) % 13) * 5}$`));
  samePicture(await canvasPixels(), toolPicture(file), 'iron');
  await afterPicture(() => page.selectOption('#palette', 'rainbow'));
  samePicture(await canvasPixels(), toolPicture(file, '--palette', 'rainbow'), 'rainbow');
  await afterPicture(() => page.selectOption('#palette', 'iron'));
  assert.ok(await page.isDisabled('#export-csv'), 'no temperatures to export without a calibration');
});

// The page position of the frame point (x, y): a pixel corner.
async function pointPosition(x, y) {
  const box = await page.locator('#overlay').boundingBox();
  const [fw, fh] = await page.evaluate(() => [window.tessivarViewer.state.info.frame_width, window.tessivarViewer.state.info.frame_height]);
  return { x: box.x + (x / fw) * box.width, y: box.y + (y / fh) * box.height };
}

test('regions drawn in the page: the tool\'s marks, names and measurements', async () => {
  const file = path.join(work, 'synthetic.pgm');
  await openFile('synthetic.pgm');
  // An ellipse dragged over pixels (10, 8) to (39, 27): the tool's 10,8,30,20.
  await tool_('ellipse');
  const a = await pixelPosition(10, 8), b = await pixelPosition(39, 27);
  await afterPicture(async () => {
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 4 });
    await page.mouse.up();
  });
  // A polygon: three corners clicked, the last double-clicked.
  await tool_('polygon');
  const corners = [[50, 5], [90, 20], [60, 60]];
  await afterPicture(async () => {
    for (const [i, [x, y]] of corners.entries()) {
      // Just inside the corner: the page puts it on the nearest one.
      const p = await pointPosition(x + 0.2, y + 0.2);
      if (i < corners.length - 1) await page.mouse.click(p.x, p.y);
      else await page.mouse.dblclick(p.x, p.y);
    }
  });
  // The ellipse renamed, the hot and cold spots marked.
  await afterPicture(() => page.fill('[aria-label="Region 1 name"]', 'HEAD').then(() => page.locator('[aria-label="Region 1 name"]').press('Enter')));
  await afterPicture(() => page.check('#markers'));
  const args = ['--ellipse', '10,8,30,20:label=HEAD', '--polygon', corners.flat().join(','), '--labels', '--markers'];
  samePicture(await canvasPixels(), toolPicture(file, ...args), 'ellipse, polygon and markers');
  const names = await page.locator('#measurements tbody input.label').evaluateAll((els) => els.map((e) => e.value));
  assert.deepEqual(names, ['HEAD', 'Po1']);
  const want = JSON.parse(tool('render', file, '-o', path.join(work, 'r.png'), ...args, '--json')).frames[0];
  const counts = await page.locator('#measurements tbody td.count').allTextContents();
  assert.deepEqual(counts, [String(want.ellipses[0].count), String(want.polygons[0].count)]);
  const measured = await page.evaluate(() => window.tessivarViewer.state.measurements);
  assert.deepEqual([measured.ellipses, measured.polygons], [want.ellipses, want.polygons]);
  // Refused by the tool's rules and undone, with the reason: a name given
  // twice, and a polygon that holds no pixel.
  await page.fill('[aria-label="Region 2 name"]', 'head');
  await page.locator('[aria-label="Region 2 name"]').press('Enter');
  await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
  assert.match(await page.locator('#status').textContent(), /two regions are named/);
  assert.equal(await page.inputValue('[aria-label="Region 2 name"]'), 'Po1');
  for (const [i, [x, y]] of [[2, 2], [4, 2], [6, 2]].entries()) {
    const p = await pointPosition(x + 0.2, y + 0.2);
    if (i < 2) await page.mouse.click(p.x, p.y);
    else await page.mouse.dblclick(p.x, p.y);
  }
  await page.waitForFunction(() => /polygon/.test(document.getElementById('status').textContent));
  assert.equal(await page.locator('#measurements tbody tr').count(), 2);
  samePicture(await canvasPixels(), toolPicture(file, ...args), 'after the refusals');
  // Names only where given, once "Names of all regions" is off.
  await afterPicture(() => page.uncheck('#labels'));
  samePicture(await canvasPixels(), toolPicture(file, ...args.filter((x) => x !== '--labels')), 'only the given name');
  await afterPicture(() => page.click('#clear-regions'));
  await afterPicture(() => page.uncheck('#markers'));
  await afterPicture(() => page.check('#labels'));
  samePicture(await canvasPixels(), toolPicture(file), 'cleared');
});

test('the radiometric JPEG: readout, palettes, span, box and isotherm against the tool', { skip: noData }, async () => {
  await openFile('ir_2412.jpg');
  if (shots) await page.screenshot({ path: path.join(shots, 'open.png') });
  // Readout: the tool's spot meter, to its two decimals, and the raw count.
  for (const [x, y] of [[320, 240], [363, 181], [5, 470]]) {
    const m = tool('render', jpeg, '-o', path.join(work, 's.png'), '--spot', `${x},${y}`).match(/spot \d+,\d+: (-?[\d.]+) C \(raw (\d+)\)/);
    assert.equal(await hover(x, y), `${x}, ${y}: ${m[1]} \u00b0C (raw ${m[2]})`);
  }
  for (const p of ['rainbow', 'white-hot', 'magma']) {
    await afterPicture(() => page.selectOption('#palette', p));
    samePicture(await canvasPixels(), toolPicture(jpeg, '--palette', p), p);
  }
  // A fixed span typed in degrees.
  await afterPicture(() => page.selectOption('#span', 'fixed'));
  await page.fill('#span-low', '24');
  await afterPicture(() => page.fill('#span-high', '33').then(() => page.locator('#span-high').press('Enter')));
  const spanPicture = toolPicture(jpeg, '--palette', 'magma', '--span', '24C:33C');
  samePicture(await canvasPixels(), spanPicture, 'span 24C:33C');
  // Another unit: the same span (now in degrees F), the same picture, the
  // readout converted.
  await afterPicture(() => page.selectOption('#unit', 'F'));
  await afterPicture(() => page.selectOption('#palette', 'magma'));  // a picture made from the values taken back
  samePicture(await canvasPixels(), spanPicture, 'span 24C:33C shown in F');
  assert.deepEqual([await page.inputValue('#span-low'), await page.inputValue('#span-high')], ['75.2', '91.4']);
  const c = Number(tool('render', jpeg, '-o', path.join(work, 's.png'), '--spot', '320,240').match(/: (-?[\d.]+) C/)[1]);
  const f = Number((await hover(320, 240)).match(/: (-?[\d.]+) \u00b0F/)[1]);
  assert.ok(Math.abs(f - (c * 1.8 + 32)) < 0.011, `${f} F for ${c} C`);
  await afterPicture(() => page.selectOption('#unit', 'C'));
  // A box dragged from pixel (300, 150) to (379, 209): the tool's 300,150,80,60.
  await tool_('box');
  const a = await pixelPosition(300, 150), b = await pixelPosition(379, 209);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => document.querySelector('#measurements tbody tr td.count')?.textContent !== '');
  const report = JSON.parse(tool('render', jpeg, '-o', path.join(work, 'b.png'), '--box', '300,150,80,60', '--json'));
  const want = report.frames[0].boxes[0];
  const row = page.locator('#measurements tbody tr').first();
  assert.equal(await row.locator('td.count').textContent(), '4800');
  for (const k of ['min', 'max', 'mean'])
    assert.equal(await row.locator(`td.${k}`).textContent(), `${want[k].celsius.toFixed(2)} \u00b0C`, k);
  // The box given its own emissivity, then a material: the tool's --box
  // ...:emissivity=0.8 and ...:material=brick; a value the tool refuses is
  // undone with the reason.
  const own = async (region, set) => {
    await afterPicture(set);
    const boxes = await page.evaluate(() => window.tessivarViewer.state.measurements.boxes);
    const tool_box = JSON.parse(tool('render', jpeg, '-o', path.join(work, 'b.png'), '--box', region, '--json')).frames[0].boxes;
    assert.deepEqual(boxes, tool_box, region);
    assert.equal(await row.locator('td.mean').textContent(), `${tool_box[0].mean.celsius.toFixed(2)} \u00b0C`, region);
    return tool_box[0];
  };
  const emissivity = '[aria-label="Region 1 emissivity"]';
  const at08 = await own('300,150,80,60:emissivity=0.8', () => page.fill(emissivity, '0.8').then(() => page.locator(emissivity).press('Enter')));
  assert.notEqual(at08.mean.celsius, want.mean.celsius, 'the emissivity changes the box\'s temperatures');
  await page.fill(emissivity, '1.5');
  await page.locator(emissivity).press('Enter');
  await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
  assert.match(await page.locator('#status').textContent(), /emissivity/);
  assert.equal(await page.inputValue(emissivity), '0.8');
  await own('300,150,80,60:material=brick', () => page.selectOption('[aria-label="Region 1 material"]', 'brick'));
  assert.equal(await page.inputValue(emissivity), '', 'a material replaces the typed emissivity');
  await own('300,150,80,60', () => page.selectOption('[aria-label="Region 1 material"]', ''));
  // An isotherm above 31 C: the tool's pixel count.
  await afterPicture(() => page.click('#add-isotherm'));
  await afterPicture(() => page.fill('[aria-label="Isotherm 1 threshold"]', '31').then(() => page.locator('[aria-label="Isotherm 1 threshold"]').press('Enter')));
  const alarm = JSON.parse(tool('render', jpeg, '-o', path.join(work, 'a.png'), '--alarm', 'above:31C', '--json'));
  const count = await page.locator('#isotherms .count').first().getAttribute('data-pixels');
  assert.equal(Number(count), alarm.frames[0].alarms[0].pixels);
  assert.ok(Number(count) > 0);
  if (shots) await page.screenshot({ path: path.join(shots, 'measured.png') });
  // The temperature export: the tool's --temperatures CSV, byte for byte
  // (run beside the file, so that the name it records is the page's).
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-csv')]);
  assert.equal(download.suggestedFilename(), 'ir_2412.csv');
  execFileSync(TOOL, ['render', path.basename(jpeg), '--temperatures', path.join(work, 't.csv')], { cwd: path.dirname(jpeg) });
  assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(path.join(work, 't.csv'))), 'the exported CSV is the tool\'s');
});

test('a sequence plays both frames, each the tool\'s picture', { skip: noData }, async () => {
  // Settings stay from one file to the next: back to plain ones first.
  await openFile('sample.seq');
  await afterPicture(() => page.selectOption('#span', 'auto'));
  while (await page.locator('#isotherms .iso').count()) await afterPicture(() => page.click('#isotherms .iso button'));
  const seen = new Set();
  await page.click('#play');
  const until = Date.now() + 15000;
  while (seen.size < 2 && Date.now() < until) {
    seen.add(await page.evaluate(() => document.body.dataset.frame));
    await page.waitForTimeout(20);
  }
  await page.click('#play');  // pause
  assert.deepEqual([...seen].sort(), ['0', '1']);
  await page.waitForFunction(() => !window.tessivarViewer.state.playing);
  await page.waitForTimeout(200);
  const frame = Number(await page.evaluate(() => document.body.dataset.frame));
  const out = path.join(work, 'q.png');
  tool('render', seq, '-o', out, '--no-bar', '--palette', await page.inputValue('#palette'));
  samePicture(await canvasPixels(), PNG.sync.read(fs.readFileSync(path.join(work, `q-000${frame}.png`))), `frame ${frame}`);
});
