// The viewer's server over plain HTTP: the token, Host and Origin checks,
// what it serves and refuses, broken files, parameter ranges, the binary
// layouts and the measurements, on synthetic frames in a temporary folder;
// regions drawn and measured as the tool draws and measures them, on those
// and on the sample JPEG where it is present.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { dataFile, startServer, tempDir, tool, TOOL } from './support.js';

// A 16-bit PGM: a ramp with a hot block, values known here.
function pgm(w, h, at) {
  const head = Buffer.from(`P5\n${w} ${h}\n65535\n`);
  const body = Buffer.alloc(w * h * 2);
  for (let y = 0; y < h; ++y) for (let x = 0; x < w; ++x) body.writeUInt16BE(at(x, y), (y * w + x) * 2);
  return Buffer.concat([head, body]);
}
const W = 64, H = 48;
const value = (x, y) => 1000 + 10 * x + 3 * y + (x >= 20 && x < 30 && y >= 10 && y < 20 ? 5000 : 0);

let root, outside, server, snapshot;

function listing(dir) {
  return fs.readdirSync(dir, { recursive: true }).sort().map((f) => {
    const st = fs.lstatSync(path.join(dir, f));
    return `${f}:${st.size}:${st.mtimeMs}`;
  });
}

before(async () => {
  root = tempDir();
  outside = tempDir();
  fs.writeFileSync(path.join(root, 'scene.pgm'), pgm(W, H, value));
  fs.mkdirSync(path.join(root, 'sub'));
  fs.writeFileSync(path.join(root, 'sub', 'other.pgm'), pgm(W, H, (x, y) => 2000 + x + y));
  fs.writeFileSync(path.join(root, 'broken.jpg'), Buffer.from('not a radiometric jpeg at all'));
  fs.writeFileSync(path.join(root, '.hidden.pgm'), pgm(W, H, () => 7));
  fs.writeFileSync(path.join(root, 'notes.txt'), 'not an image');
  fs.writeFileSync(path.join(outside, 'secret.pgm'), pgm(W, H, () => 1234));
  fs.symlinkSync(path.join(outside, 'secret.pgm'), path.join(root, 'link-out.pgm'));
  fs.symlinkSync(outside, path.join(root, 'dir-out'));
  fs.symlinkSync(path.join(root, 'scene.pgm'), path.join(root, 'link-in.pgm'));
  snapshot = listing(root);
  server = await startServer([root]);
});

after(async () => {
  if (server) assert.equal(await server.stop(), 0, 'SIGTERM stops the server cleanly');
  fs.rmSync(root, { recursive: true, force: true });
  fs.rmSync(outside, { recursive: true, force: true });
});

// A raw request (node's http lets Host and Origin be set freely).
function request(target, { method = 'GET', headers = {}, body = null, token = true } = {}) {
  const sep = target.includes('?') ? '&' : '?';
  const p = token === true ? `${target}${sep}token=${server.token}` : token ? `${target}${sep}token=${token}` : target;
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, path: p, method,
      headers: { Host: server.host, ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error('timeout')));
    if (body !== null) req.write(body);
    req.end();
  });
}
const json = (r) => JSON.parse(r.body.toString());

async function files() {
  const r = await request('/api/files');
  assert.equal(r.status, 200);
  return json(r);
}
async function idOf(name) {
  const f = (await files()).find((e) => e.name === name);
  assert.ok(f, `${name} is listed`);
  return f.id;
}

test('every request needs the run token, in the query or the cookie', async () => {
  for (const p of ['/', '/api/files', '/app/js/main.js', '/api/picture?file=1']) {
    assert.equal((await request(p, { token: false })).status, 403, p);
    assert.equal((await request(p, { token: 'f'.repeat(32) })).status, 403, p);
    assert.equal((await request(p, { token: server.token.slice(0, 31) })).status, 403, p);
  }
  const first = await request('/');
  assert.equal(first.status, 200);
  assert.match(first.headers['content-type'], /text\/html/);
  const cookie = first.headers['set-cookie'][0];
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const again = await request('/api/files', { token: false, headers: { Cookie: cookie.split(';')[0] } });
  assert.equal(again.status, 200);
  assert.equal((await request('/api/files', { token: false, headers: { Cookie: 'tessivar_token=nope' } })).status, 403);
  assert.match(first.headers['content-security-policy'], /default-src 'self'/);
});

test('Host and Origin must name this server (DNS rebinding)', async () => {
  const cases = [
    [{ Host: `evil.example:${server.port}` }, 421],
    [{ Host: `127.0.0.1:${server.port + 1}` }, 421],
    [{ Host: 'localhost' }, 421],
    [{ Host: `localhost:${server.port}` }, 200],
    [{ Host: `[::1]:${server.port}` }, 200],
    [{ Origin: 'http://evil.example' }, 403],
    [{ Origin: `http://evil.example:${server.port}` }, 403],
    [{ Origin: `https://127.0.0.1:${server.port}` }, 403],
    [{ Origin: 'null' }, 403],
    [{ Origin: `http://127.0.0.1:${server.port}` }, 200],
  ];
  for (const [headers, status] of cases) assert.equal((await request('/api/files', { headers })).status, status, JSON.stringify(headers));
  const post = await request('/api/measure?file=1', { method: 'POST', headers: { Origin: 'http://evil.example', 'Content-Type': 'application/json' }, body: '{"regions":[]}' });
  assert.equal(post.status, 403);
});

test('only the catalogue is served: no paths, no traversal, no listing', async () => {
  for (const p of ['/etc/passwd', '/app/../../etc/passwd', '/app/%2e%2e/%2e%2e/etc/passwd', '/app/js/../../../etc/passwd',
    '/app/', '/app/js/', '/api/', '/api/files/../../etc/passwd', '/app/js/nothing.js', `/${path.basename(root)}/scene.pgm`,
    '/api/picture.png/../../scene.pgm']) {
    const r = await request(p);
    assert.ok(r.status === 404 || r.status === 400, `${p}: ${r.status}`);
    assert.ok(!r.body.toString().includes('root:'), p);
  }
  for (const file of ['999', '0', '-1', 'abc', '1e3', '../scene.pgm', `${root}/scene.pgm`]) {
    const r = await request(`/api/picture?file=${encodeURIComponent(file)}`);
    assert.ok(r.status === 404 || r.status === 400, `file=${file}: ${r.status}`);
    assert.ok(json(r).error, 'a reason is given');
  }
  assert.equal((await request('/api/picture')).status, 400, 'no file');
});

test('the gallery lists the folder: links out are left out, broken files show why', async () => {
  const list = await files();
  const names = list.map((f) => f.name).sort();
  // link-in.pgm leads to scene.pgm: one entry, by the file's own name.
  assert.deepEqual(names, ['broken.jpg', 'scene.pgm', 'sub/other.pgm']);
  assert.ok(!names.some((n) => n.includes('secret') || n.includes('link-out') || n.includes('hidden') || n.includes('dir-out')));
  const broken = list.find((f) => f.name === 'broken.jpg');
  assert.equal(broken.broken, true);
  assert.match(broken.error, /\S/);
  const scene = list.find((f) => f.name === 'scene.pgm');
  assert.deepEqual([scene.width, scene.height, scene.frames, scene.calibrated, scene.min, scene.max],
    [W, H, 1, false, value(0, 0), value(29, 19)]);
  const r = await request(`/api/picture?file=${broken.id}`);
  assert.equal(r.status, 422);
  assert.match(json(r).error, /broken\.jpg|JPEG|jpeg/);
  assert.equal((await request(`/api/thumbnail?file=${broken.id}`)).status, 422);
  const thumb = await request(`/api/thumbnail?file=${scene.id}`);
  assert.equal(thumb.status, 200);
  assert.equal(thumb.body.subarray(1, 4).toString(), 'PNG');
});

test('a file swapped for a link out after the listing is not opened', async () => {
  const victim = path.join(root, 'sub', 'swap.pgm');
  fs.writeFileSync(victim, pgm(W, H, () => 3000));
  const id = await idOf('sub/swap.pgm');
  fs.rmSync(victim);
  fs.symlinkSync(path.join(outside, 'secret.pgm'), victim);
  const r = await request(`/api/pixels?file=${id}`);
  assert.equal(r.status, 404);
  fs.rmSync(victim);
  snapshot = listing(root);
});

test('parameters outside their ranges are refused with the reason', async () => {
  const id = await idOf('scene.pgm');
  const bad = ['scale=17', 'scale=0', 'scale=1.5', 'nr=105', 'nr=-1', 'palette=nope', 'frame=1', 'frame=-1', 'unit=X',
    'span=fixed', 'span=fixed&low=1000', 'span=camera', 'span=sideways', 'clip=50', 'clip=nan', 'agc=magic',
    'emissivity=0.9', 'iso=above:abc', 'iso=sideways:3', 'iso=between:1', 'iso_color=nocolour&iso=above:2000',
    'in_unit=Q', 'plateau=-1', 'palette=file:0'];
  for (const q of bad) {
    const r = await request(`/api/picture?file=${id}&${q}`);
    assert.equal(r.status, 400, `${q}: ${r.status} ${r.body}`);
    assert.match(json(r).error, /\S/, q);
  }
  // Refusals are the host settings table's, as in the tool.
  const table = Object.fromEntries(json(await request('/api/settings')).map((s) => [s.name, s]));
  for (const [q, name] of [['clip=50', 'clip'], ['nr=105', 'nr'], ['agc=magic', 'agc'], ['scale=17', 'scale']]) {
    const r = await request(`/api/picture?file=${id}&${q}`);
    assert.ok(json(r).error.includes(table[name].error), `${q}: ${json(r).error}`);
  }
  assert.deepEqual([table.clip.min, table.clip.max, table.clip.max_excluded], [0, 50, true]);
  const ok = await request(`/api/picture?file=${id}&scale=2&palette=rainbow&span=fixed&low=1000&high=9000&iso=above:5000&agc=heq`);
  assert.equal(ok.status, 200);
});

test('pictures, pixels and isotherm counts have the documented layouts', async () => {
  const id = await idOf('scene.pgm');
  const r = await request(`/api/picture?file=${id}&scale=2&iso=above:6000&iso=below:1100`);
  assert.equal(r.status, 200);
  const info = JSON.parse(r.headers['x-tessivar-info']);
  assert.deepEqual([info.width, info.height, info.frame_width, info.frame_height], [2 * W, 2 * H, W, H]);
  assert.equal(r.body.length, info.width * info.height * 4 + info.bar_width * info.bar_rows * 4);
  assert.equal(info.unit, 'raw');
  // Known pixels: the hot block reaches 6000 from x = 20 + ..., and 1100 is
  // only passed near the origin.
  let above = 0, below = 0;
  for (let y = 0; y < H; ++y) for (let x = 0; x < W; ++x) { above += value(x, y) >= 6000; below += value(x, y) <= 1100; }
  assert.deepEqual(info.isotherms.map((i) => i.pixels), [above, below]);
  assert.deepEqual([info.hot.x, info.hot.y, info.hot.raw], [29, 19, value(29, 19)]);
  const px = await request(`/api/pixels?file=${id}`);
  assert.equal(px.body.length, W * H * 6);
  const raws = new Uint16Array(px.body.buffer.slice(px.body.byteOffset + W * H * 4, px.body.byteOffset + W * H * 6));
  for (const [x, y] of [[0, 0], [25, 15], [63, 47]]) assert.equal(raws[y * W + x], value(x, y));
  const temps = new Float32Array(px.body.buffer.slice(px.body.byteOffset, px.body.byteOffset + 4 * W * H));
  assert.ok(Number.isNaN(temps[0]), 'no calibration: no temperatures');
  const png = await request(`/api/picture.png?file=${id}`);
  assert.equal(png.status, 200);
  assert.equal(png.headers['content-type'], 'image/png');
});

test('measurements: regions, statistics and differences, and bad bodies', async () => {
  const id = await idOf('scene.pgm');
  const post = (body, type = 'application/json') => request(`/api/measure?file=${id}`, { method: 'POST', headers: { 'Content-Type': type }, body });
  const regions = [
    { kind: 'box', x: 18, y: 8, width: 14, height: 14 },
    { kind: 'spot', x: 25, y: 15, average: 3 },
    { kind: 'line', x0: 0, y0: 0, x1: 63, y1: 0 },
    { kind: 'ellipse', x: 0, y: 0, width: 64, height: 48 },
    { kind: 'polygon', points: [[0, 0], [10, 0], [0, 10]] },
  ];
  const r = await post(JSON.stringify({ regions, reference: 1, stat: 'max' }));
  assert.equal(r.status, 200, r.body.toString());
  const [box, spot, line, ellipse, tri] = json(r).regions;
  const pix = [];
  for (let y = 8; y < 22; ++y) for (let x = 18; x < 32; ++x) pix.push(value(x, y));
  const mean = pix.reduce((a, b) => a + b) / pix.length;
  const std = Math.sqrt(pix.reduce((a, b) => a + (b - mean) ** 2, 0) / pix.length);
  assert.deepEqual([box.count, box.min.raw, box.max.raw], [196, Math.min(...pix), Math.max(...pix)]);
  assert.ok(Math.abs(box.mean.raw - mean) < 1e-9 && Math.abs(box.std.raw - std) < 1e-9);
  assert.equal(spot.count, 9);
  assert.equal(spot.mean.raw, value(25, 15));
  assert.equal(box.delta.raw, box.max.raw - spot.mean.raw);
  assert.equal(line.profile.length, 64);
  assert.deepEqual(line.profile[5], [5, 0, value(5, 0), value(5, 0)]);
  assert.ok(ellipse.count > 0.7 * W * H && ellipse.count < 0.85 * W * H);
  assert.equal(tri.count, 45);  // centres (i + 0.5, j + 0.5) strictly inside: i + j < 9
  const bad = [
    ['not json', 'application/json', 400], ['{"regions":3}', 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'box', x: 60, y: 0, width: 10, height: 2 }] }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'spot', x: 1.5, y: 0 }] }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'spot', x: 1, y: 1, average: 4 }] }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'hexagon' }] }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'polygon', points: [[0, 0], [1e9, 0], [3, 3]] }] }), 'application/json', 400],
    [JSON.stringify({ regions: Array(65).fill({ kind: 'spot', x: 1, y: 1 }) }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'spot', x: 1, y: 1 }], reference: 5 }), 'application/json', 400],
    [JSON.stringify({ regions: [{ kind: 'spot', x: 1, y: 1 }], reference: 'atmosphere' }), 'application/json', 400],
    [JSON.stringify({ regions: [] }), 'text/plain', 415],
  ];
  for (const [body, type, status] of bad) {
    const res = await post(body, type);
    assert.equal(res.status, status, `${body.slice(0, 60)}: ${res.body}`);
    assert.match(json(res).error, /\S/);
  }
});

// The pixels of an 8-bit RGB PNG without interlace (as the tool writes
// them), row by row.
function rgbOfPng(png) {
  let pos = 8, width = 0, height = 0;
  const idat = [];
  while (pos < png.length) {
    const n = png.readUInt32BE(pos), type = png.toString('latin1', pos + 4, pos + 8);
    if (type === 'IHDR') {
      [width, height] = [png.readUInt32BE(pos + 8), png.readUInt32BE(pos + 12)];
      assert.deepEqual([...png.subarray(pos + 16, pos + 21)], [8, 2, 0, 0, 0], 'an 8-bit RGB PNG without interlace');
    }
    if (type === 'IDAT') idat.push(png.subarray(pos + 8, pos + 8 + n));
    pos += 12 + n;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat)), row = 3 * width, out = Buffer.alloc(row * height);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (row + 1)], src = raw.subarray(y * (row + 1) + 1, (y + 1) * (row + 1));
    for (let i = 0; i < row; ++i) {
      const a = i >= 3 ? out[y * row + i - 3] : 0, b = y ? out[(y - 1) * row + i] : 0, c = i >= 3 && y ? out[(y - 1) * row + i - 3] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predict = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
      out[y * row + i] = (src[i] + predict) & 255;
    }
  }
  return out;
}

// The tool's output for the same regions: its PNG and its JSON frame document.
function toolRender(input, args) {
  const dir = tempDir('tessivar-view-tool-');
  try {
    const out = path.join(dir, 'p.png');
    const doc = JSON.parse(tool('render', input, '-o', out, '--json', ...args));
    return { png: fs.readFileSync(out), frame: doc.frames[0] };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Regions as query parameters (the tool's options and grammar) and as a
// measurement body: the same names, marks and values as the tool's.
const REGIONS = [
  ['ellipse', '4,4,30,20:label=HEAD', { kind: 'ellipse', x: 4, y: 4, width: 30, height: 20, label: 'HEAD' }],
  ['spot', '25,15:average=3', { kind: 'spot', x: 25, y: 15, average: 3 }],
  ['polygon', '40,2,62,10,50,40', { kind: 'polygon', points: [[40, 2], [62, 10], [50, 40]] }],
  ['profile', '0,44,63,30:label=wire', { kind: 'line', x0: 0, y0: 44, x1: 63, y1: 30, label: 'wire' }],
  ['box', '18,8,14,14', { kind: 'box', x: 18, y: 8, width: 14, height: 14 }],
  ['ellipse', '30,30,20,10', { kind: 'ellipse', x: 30, y: 30, width: 20, height: 10 }],
];
const toolArgs = (regions) => regions.flatMap(([k, t]) => [`--${k}`, t]);
const query = (regions) => regions.map(([k, t]) => `${k}=${encodeURIComponent(t)}`).join('&');

async function sameAsTool(target, input, regions, extra, toolExtra) {
  const want = toolRender(input, [...toolArgs(regions), ...toolExtra]);
  const png = await request(`/api/picture.png?${target}&${query(regions)}${extra}`);
  assert.equal(png.status, 200, png.body.toString());
  assert.ok(png.body.equals(want.png), `picture.png with ${extra}: the tool's PNG, byte for byte`);
  const body = JSON.stringify({ regions: regions.map((r) => r[2]) });
  const m = await request(`/api/measure?${target}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
  assert.equal(m.status, 200, m.body.toString());
  const got = json(m);
  for (const k of ['spots', 'boxes', 'ellipses', 'polygons', 'profiles', 'hot', 'cold', 'mean'])
    assert.deepEqual(got.measurements[k], want.frame[k], k);
  return got;
}

test('regions are drawn, named and measured as the tool does', async () => {
  const id = await idOf('scene.pgm');
  const file = path.join(root, 'scene.pgm');
  const got = await sameAsTool(`file=${id}&scale=2`, file, REGIONS, '&scale=2&labels=1&markers=1', ['--scale', '2', '--labels', '--markers']);
  // Names: given ones, the tool's defaults for the rest, in the body's order.
  assert.deepEqual(got.regions.map((r) => r.label), ['HEAD', 'Sp1', 'Po1', 'wire', 'Bx1', 'El2']);
  assert.deepEqual([got.regions[4].count, got.regions[1].count], [196, 9]);
  assert.equal(got.regions[3].profile.length, 64);
  // Only given names drawn without labels=1, and nothing drawn without regions.
  await sameAsTool(`file=${id}`, file, REGIONS.slice(0, 2), '', []);
  const plain = await request(`/api/picture.png?file=${id}&labels=1`);
  assert.ok(plain.body.equals(toolRender(file, []).png), 'no regions: the plain picture');
  // The page's picture (RGBA) carries the same marks: the tool's pixels.
  const marked = await request(`/api/picture?file=${id}&${query(REGIONS)}&labels=1&markers=1`);
  const want = rgbOfPng(toolRender(file, [...toolArgs(REGIONS), '--labels', '--markers', '--no-bar']).png);
  let diff = 0;
  for (let i = 0; i < W * H; ++i)
    for (let c = 0; c < 3; ++c) diff += marked.body[4 * i + c] !== want[3 * i + c];
  assert.equal(diff, 0, `the picture with its regions: ${diff} bytes differ from the tool's`);
  assert.ok(!marked.body.subarray(0, 4 * W * H).equals((await request(`/api/picture?file=${id}`)).body.subarray(0, 4 * W * H)));
  // Refused: the tool's grammar and naming rules, and labels that would
  // slip options into it.
  const bad = [['picture.png', 'ellipse=1,2,3'], ['picture', 'box=60,0,10,2'], ['picture', 'labels=2'], ['picture', 'markers=yes'],
    ['picture', 'spot=1,1:label=A&box=2,2,3,3:label=a'], ['picture', `spot=${encodeURIComponent('1,1:average=4')}`],
    ['picture', `polygon=${encodeURIComponent('1,1,2,2')}`], ['picture', `profile=${encodeURIComponent('0,0,5,5:emissivity=0.9')}`]];
  for (const [what, q] of bad) {
    const r = await request(`/api/${what}?file=${id}&${q}`);
    assert.equal(r.status, 400, `${q}: ${r.body}`);
    assert.match(json(r).error, /\S/, q);
  }
  // A region's emissivity or material: a number and a material's name only,
  // and, on this frame without a calibration, refused.
  for (const region of [{ kind: 'spot', x: 1, y: 1, label: 'A:emissivity=0.5' }, { kind: 'spot', x: 1, y: 1, label: 7 },
    { kind: 'box', x: 1, y: 1, width: 4, height: 4, emissivity: '0.5' }, { kind: 'box', x: 1, y: 1, width: 4, height: 4, emissivity: 0.5 },
    { kind: 'spot', x: 1, y: 1, material: 'brick:label=X' }, { kind: 'spot', x: 1, y: 1, material: 'Brick' },
    { kind: 'polygon', points: [[0.5, 0], [10, 0], [0, 10]] }]) {
    const r = await request(`/api/measure?file=${id}`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ regions: [region] }) });
    assert.equal(r.status, 400, `${JSON.stringify(region)}: ${r.body}`);
  }
});

test('the sample JPEG: regions, markers and the bar in another unit, as the tool draws them', { skip: !dataFile('ir_2412.jpg') && 'the sample files are absent' }, async () => {
  const jpeg = dataFile('ir_2412.jpg');
  const s = await startServer([jpeg]);
  const saved = server;
  server = s;
  try {
    const regions = [['ellipse', '100,100,120,80:label=HEAD', { kind: 'ellipse', x: 100, y: 100, width: 120, height: 80, label: 'HEAD' }],
      ['spot', '320,240', { kind: 'spot', x: 320, y: 240 }],
      ['polygon', '10,10,100,20,50,90', { kind: 'polygon', points: [[10, 10], [100, 20], [50, 90]] }]];
    // The last: pixels without a temperature, which the bar's note counts.
    for (const [unit, extra, toolExtra] of [['C', '&markers=1&labels=1', ['--markers', '--labels']], ['F', '&scale=2', ['--scale', '2']],
      ['C', '&emissivity=0.1&reflected=30', ['--emissivity', '0.1', '--reflected', '30']]]) {
      const got = await sameAsTool(`file=1&unit=${unit}${extra}`, jpeg, regions, `&unit=${unit}${extra}`, ['--unit', unit, ...toolExtra]);
      assert.equal(got.unit, unit);
    }
    // The bar's labels in the picture's description follow the unit too.
    const info = JSON.parse((await request('/api/picture?file=1&unit=F')).headers['x-tessivar-info']);
    const bar = toolRender(jpeg, ['--unit', 'F']).frame.bar;
    assert.deepEqual([info.labels[0], info.labels[2]], [`${bar.temperature[1].toFixed(1)}F`, `${bar.temperature[0].toFixed(1)}F`]);
    // Regions of their own emissivity or material in the body, as the
    // page sends them: the tool's; a value outside (0, 1] or an unknown
    // material refused with the tool's words.
    const boxes = [['box', '300,150,80,60:emissivity=0.8', { kind: 'box', x: 300, y: 150, width: 80, height: 60, emissivity: 0.8 }],
      ['ellipse', '100,100,120,80:material=brick', { kind: 'ellipse', x: 100, y: 100, width: 120, height: 80, material: 'brick' }]];
    await sameAsTool('file=1', jpeg, boxes, '', []);
    for (const [region, why] of [[{ kind: 'box', x: 1, y: 1, width: 4, height: 4, emissivity: 1.5 }, /emissivity/],
      [{ kind: 'spot', x: 1, y: 1, material: 'unobtainium' }, /unknown material/]]) {
      const r = await request('/api/measure?file=1', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ regions: [region] }) });
      assert.equal(r.status, 400, r.body.toString());
      assert.match(json(r).error, why);
    }
    const materials = json(await request('/api/materials'));
    assert.deepEqual(materials.find((m) => m.name === 'brick'), { name: 'brick', emissivity: 0.93 });
    // A box of its own emissivity and reflected temperature, given in the
    // query, against the atmosphere.
    const own = 'box=' + encodeURIComponent('300,150,80,60:emissivity=0.8:reflected=40:label=Wall');
    const m = await request(`/api/measure?file=1&${own}`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ regions: [], reference: 'atmosphere', stat: 'max' }) });
    assert.equal(m.status, 200, m.body.toString());
    const want = toolRender(jpeg, ['--box', '300,150,80,60:emissivity=0.8:reflected=40:label=Wall', '--delta', 'Wall.max,atm']).frame;
    assert.deepEqual(json(m).measurements.boxes, want.boxes);
    assert.equal(json(m).regions[0].label, 'Wall');
    assert.ok(Math.abs(json(m).regions[0].delta.value - want.deltas[0].temperature) < 0.0005,
      `delta ${json(m).regions[0].delta.value} against the tool's ${want.deltas[0].temperature}`);
    assert.ok(Math.abs(json(m).regions[0].delta.raw - want.deltas[0].raw) < 0.0005, 'the raw difference, with the box\'s own parameters');
  } finally {
    server = saved;
    assert.equal(await s.stop(), 0);
  }
});

// The tool's --temperatures CSV, run beside the file so that the name it
// records is the one the viewer shows; every frame's file, by index.
function toolTemperatures(input, args) {
  const dir = tempDir('tessivar-view-csv-');
  try {
    execFileSync(TOOL, ['render', path.basename(input), '--temperatures', path.join(dir, 't.csv'), ...args],
      { cwd: path.dirname(input), encoding: 'utf8' });
    return fs.readdirSync(dir).sort().map((f) => fs.readFileSync(path.join(dir, f)));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('temperatures.csv: refused without a calibration or with bad parameters', async () => {
  const id = await idOf('scene.pgm');
  for (const [q, status, why] of [[`file=${id}`, 422, /calibration/], [`file=${id}&unit=X`, 400, /unit/],
    [`file=${id}&frame=1`, 400, /frame/], ['file=999', 404, /no file/]]) {
    const r = await request(`/api/temperatures.csv?${q}`);
    assert.equal(r.status, status, `${q}: ${r.body}`);
    assert.match(json(r).error, why, q);
  }
});

test('temperatures.csv is the tool\'s --temperatures CSV, byte for byte', { skip: !(dataFile('ir_2412.jpg') && dataFile('sample.seq')) && 'the sample files are absent' }, async () => {
  const jpeg = dataFile('ir_2412.jpg'), seq = dataFile('sample.seq');
  const s = await startServer([jpeg, seq]);
  const saved = server;
  server = s;
  try {
    for (const [file, input, q, args, frame] of [[1, jpeg, 'unit=C', ['--unit', 'C'], 0],
      [1, jpeg, 'unit=F&emissivity=0.8&distance=3', ['--unit', 'F', '--emissivity', '0.8', '--distance', '3'], 0],
      [1, jpeg, 'emissivity=0.1&reflected=30', ['--emissivity', '0.1', '--reflected', '30'], 0],  // pixels without a temperature
      [2, seq, 'unit=F&frame=1', ['--unit', 'F'], 1]]) {
      const want = toolTemperatures(input, args)[frame];
      const r = await request(`/api/temperatures.csv?file=${file}&${q}`);
      assert.equal(r.status, 200, r.body.toString());
      assert.match(r.headers['content-type'], /^text\/csv/);
      assert.ok(r.body.equals(want), `${q}: the tool's CSV, byte for byte (${r.body.length} and ${want.length} bytes; ` +
        `first lines ${JSON.stringify(r.body.subarray(0, 200).toString())})`);
    }
  } finally {
    server = saved;
    assert.equal(await s.stop(), 0);
  }
});

test('the server writes no files', async () => {
  assert.deepEqual(listing(root), snapshot);
});

test('a second server on a port in use fails with a clear error', async () => {
  for (const [args, reason] of [[[root, '--port', String(server.port)], /cannot listen/],
    [[path.join(root, 'missing.pgm')], /no such file/], [[root, '--listen', 'not an address'], /cannot listen/]]) {
    const s = await startServer(args).catch((e) => e);
    if (!(s instanceof Error)) {
      await s.stop();
      assert.fail(`tessivar view ${args.join(' ')} started`);
    }
    assert.match(s.message, reason);
  }
});
