// The viewer page: gallery, picture, readout, regions, isotherms,
// radiometric parameters, sequences and exports. Every value shown comes
// from the server, which renders, converts and measures through the host;
// the page keeps the settings and draws.
import * as api from './api.js';
import { showGallery, markCurrent } from './gallery.js';
import { Isotherms } from './isotherms.js';
import { drawProfile } from './profile.js';
import { dragged, drawPending, regionBody, regionName, regionParam, setMaterials, showTable } from './regions.js';
import { shortValue, unitText, valueText } from './format.js';

const $ = (id) => document.getElementById(id);
const RADIOMETRY = ['emissivity', 'reflected', 'distance', 'humidity', 'atm_temp', 'window_temp', 'window_trans'];

const state = {
  files: [], file: null, frame: 0, frames: 1,
  unit: 'C', inUnit: 'C',
  span: { kind: 'auto', low: null, high: null },
  radiometry: {},
  regions: [], results: null, measurements: null, reference: '', pending: null, polygon: null,
  info: null, temps: null, raws: null, pixelsKey: '',
  playing: false, hover: null,
};
const timings = [];
let pictures = 0, changedAt = null;
window.tessivarViewer = { state, timings };

const isotherms = new Isotherms($('isotherms'), () => changed());

function status(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

// Query parameters of the picture (and of the pixels and measurements).
function params() {
  const p = new URLSearchParams();
  p.set('file', state.file.id);
  p.set('frame', state.frame);
  p.set('unit', state.unit);
  p.set('in_unit', state.inUnit);
  for (const k of RADIOMETRY) if (state.radiometry[k] !== undefined) p.set(k, state.radiometry[k]);
  return p;
}

function pictureParams() {
  const p = params();
  p.set('palette', $('palette').value);
  p.set('agc', $('agc').value);
  if ($('agc').value === 'linear') p.set('clip', $('clip').value || 0);
  if ($('agc').value === 'plateau') p.set('plateau', $('plateau').value || 0);
  p.set('span', state.span.kind);
  if (state.span.kind === 'fixed') {
    p.set('low', state.span.low);
    p.set('high', state.span.high);
  }
  p.set('scale', $('scale').value);
  p.set('nr', $('nr').value || 0);
  isotherms.params(p);
  // The regions and markers, drawn into the picture by the server.
  for (const r of state.regions) p.append(...regionParam(r));
  if ($('labels').checked) p.set('labels', 1);
  if ($('markers').checked) p.set('markers', 1);
  return p;
}

function pixelsKey() {
  const p = params();
  return p.toString();
}

// A change of any setting: a new picture, as soon as the last one is done.
let busy = false, again = false, edits = 0;
function changed() {
  if (changedAt === null) changedAt = performance.now();
  edits += 1;
  refresh();
}

async function refresh() {
  if (!state.file) return;
  if (busy) { again = true; return; }
  busy = true;
  document.body.dataset.busy = '1';
  try {
    do {
      again = false;
      await renderOnce();
    } while (again);
  } catch (e) {
    status(e.message, true);
    changedAt = null;
  } finally {
    busy = false;
    delete document.body.dataset.busy;
  }
}

async function renderOnce() {
  const asked = edits;
  const { info, rgba, bar } = await api.picture(pictureParams());
  state.info = info;
  const pic = $('picture'), over = $('overlay');
  if (pic.width !== info.width || pic.height !== info.height) {
    pic.width = over.width = info.width;
    pic.height = over.height = info.height;
  }
  pic.getContext('2d').putImageData(new ImageData(rgba, info.width, info.height), 0, 0);
  const barCanvas = $('bar');
  barCanvas.height = info.bar_rows;
  if (info.bar_rows) barCanvas.getContext('2d').putImageData(new ImageData(bar, 20, info.bar_rows), 0, 0);
  await new Promise((r) => requestAnimationFrame(() => r()));
  if (changedAt !== null) {
    timings.push(performance.now() - changedAt);
    changedAt = null;
  }
  pictures += 1;
  document.body.dataset.pictures = pictures;
  document.body.dataset.frame = info.frame;
  // The settings come back in the unit shown, unless they were edited
  // meanwhile (the next picture then brings them).
  if (asked === edits) takeValues(info);
  showLegend(info);
  isotherms.showCounts(info.isotherms);
  showFrame(info);
  status(info.warnings.join(' ') || (info.dew_note || ''));
  $('export-csv').disabled = !info.calibrated;
  $('export-csv').title = info.calibrated ? '' : 'temperatures need a file with calibration';
  const key = pixelsKey();
  if (key !== state.pixelsKey) {
    const n = info.frame_width * info.frame_height;
    const px = await api.pixels(params(), n);
    state.temps = px.temps;
    state.raws = px.raws;
    state.pixelsKey = key;
  }
  await measure();
  drawOverlay();
  readout();
}

// The values the picture was made with, back in the unit shown now.
let shownUnit = null;
function takeValues(info) {
  state.inUnit = state.unit;
  // A field being typed in keeps its text, unless the unit changed under it.
  const unitChanged = info.unit !== shownUnit;
  shownUnit = info.unit;
  const free = (el) => unitChanged || document.activeElement !== el;
  if (info.span.kind === 'fixed') {
    state.span.low = round(info.span.low);
    state.span.high = round(info.span.high);
  }
  isotherms.takeLevels(info.iso_levels, unitChanged);
  const rad = info.radiometry;
  $('radiometry').disabled = !rad;
  for (const k of RADIOMETRY) {
    if (!rad) { $(k).value = ''; continue; }
    if (state.radiometry[k] !== undefined) state.radiometry[k] = round(rad[k]);
    if (free($(k))) $(k).value = round(rad[k]);
  }
  const [lo, hi] = info.file_range;
  const margin = (hi - lo) * 0.25 || 1;
  for (const s of ['span-low-slider', 'span-high-slider']) {
    $(s).min = lo - margin;
    $(s).max = hi + margin;
  }
  const low = state.span.kind === 'fixed' ? state.span.low : info.ticks[4];
  const high = state.span.kind === 'fixed' ? state.span.high : info.ticks[0];
  $('span-low-slider').value = low;
  $('span-high-slider').value = high;
  if (free($('span-low'))) $('span-low').value = round(low);
  if (free($('span-high'))) $('span-high').value = round(high);
  $('span').querySelector('[value=camera]').disabled = !info.camera_span;
}

function showLegend(info) {
  const ticks = $('ticks');
  ticks.replaceChildren();
  for (const t of info.ticks) {
    const li = document.createElement('li');
    li.textContent = `${shortValue(t, info.unit)}${unitText(info.unit)}`;
    ticks.append(li);
  }
}

function showFrame(info) {
  $('sequence').hidden = info.frames < 2;
  $('frame-slider').max = info.frames - 1;
  $('frame-slider').value = info.frame;
  $('frame-label').textContent = `frame ${info.frame + 1} of ${info.frames}${info.time ? ' \u00b7 ' + info.time.replace('T', ' ') : ''}`;
  $('frame-stats').textContent = `min ${valueText(info.cold.value, info.unit)} \u00b7 max ${valueText(info.hot.value, info.unit)} \u00b7 mean ${valueText(info.mean, info.unit)}`;
}

function measureBody() {
  const body = { regions: state.regions.map(regionBody), stat: $('stat').value };
  if (state.reference !== '') body.reference = state.reference === 'atmosphere' ? 'atmosphere' : Number(state.reference);
  return body;
}

async function measure() {
  if (!state.regions.length) {
    state.results = null;
  } else {
    try {
      const answer = await api.measure(params(), measureBody());
      state.results = answer.regions;
      state.measurements = answer.measurements;
    } catch (e) {
      state.results = null;
      state.measurements = null;
      status(e.message, true);
    }
  }
  const unit = state.info ? state.info.unit : 'C';
  showTable($('measurements').tBodies[0], state.regions, state.results, unit, state.reference,
    (i) => {
      state.regions.splice(i, 1);
      // The reference stays on its region: cleared with it, moved up after it.
      const ref = Number(state.reference);
      if (state.reference === String(i)) state.reference = '';
      else if (state.reference !== '' && state.reference !== 'atmosphere' && ref > i) state.reference = String(ref - 1);
      regionsChanged();
    },
    (ref) => { state.reference = ref; updateReferenceList(); remeasure(); },
    (i, label) => {
      const r = state.regions[i], old = r.label;
      r.label = label || undefined;
      regionsChanged(() => { r.label = old; });
    },
    (i, values) => {
      // An emissivity typed replaces the material and the other way round;
      // a value the server refuses is undone, with the reason.
      const r = state.regions[i], old = { emissivity: r.emissivity, material: r.material };
      r.emissivity = values.emissivity;
      r.material = values.material;
      regionsChanged(() => Object.assign(r, old));
    });
  const lineIndex = state.regions.map((r) => r.kind).lastIndexOf('line');
  drawProfile($('profile'), lineIndex >= 0 && state.results ? state.results[lineIndex].profile : null, unit);
  updateReferenceList();
}

function updateReferenceList() {
  const sel = $('reference');
  const keep = state.reference;
  sel.replaceChildren(new Option('(none)', ''), new Option('atmosphere', 'atmosphere'));
  state.regions.forEach((r, i) => sel.add(new Option(regionName(r, i, state.results) || `${i + 1}`, String(i))));
  sel.value = keep;
}

// The regions are drawn into the picture: a new one, with its measurements.
// A region added or renamed is first measured: one the server refuses (a
// polygon holding no pixel, a name given twice) is undone, with the reason.
async function regionsChanged(undo) {
  if (undo && state.file) {
    try {
      await api.measure(params(), measureBody());
    } catch (e) {
      undo();
      await remeasure();
      status(e.message, true);
      return;
    }
  }
  changed();
}

// The differences only: the measurements again, the picture as it is.
async function remeasure() {
  await measure();
  drawOverlay();
}

function drawOverlay() {
  const over = $('overlay'), info = state.info;
  if (!info) return;
  const g = over.getContext('2d');
  g.clearRect(0, 0, over.width, over.height);
  const k = info.width / info.frame_width;
  drawPending(g, state.pending || state.polygon, k);
  if (state.hover) {
    const { x, y } = state.hover;
    g.strokeStyle = 'rgba(255,255,255,0.85)';
    g.lineWidth = 1;
    const cx = (x + 0.5) * k, cy = (y + 0.5) * k, arm = 8 * Math.max(1, k / 2);
    g.beginPath();
    g.moveTo(cx - arm, cy); g.lineTo(cx - 2, cy); g.moveTo(cx + 2, cy); g.lineTo(cx + arm, cy);
    g.moveTo(cx, cy - arm); g.lineTo(cx, cy - 2); g.moveTo(cx, cy + 2); g.lineTo(cx, cy + arm);
    g.stroke();
  }
}

// The frame pixel under the pointer (and the exact point, for polygons).
function framePoint(e) {
  const info = state.info, rect = $('overlay').getBoundingClientRect();
  const fx = ((e.clientX - rect.left) / rect.width) * info.frame_width;
  const fy = ((e.clientY - rect.top) / rect.height) * info.frame_height;
  const x = Math.min(info.frame_width - 1, Math.max(0, Math.floor(fx)));
  const y = Math.min(info.frame_height - 1, Math.max(0, Math.floor(fy)));
  return { x, y, fx: Math.min(info.frame_width, Math.max(0, fx)), fy: Math.min(info.frame_height, Math.max(0, fy)) };
}

function readout() {
  const el = $('readout'), info = state.info;
  if (!state.hover || !info || !state.raws) return;
  const { x, y } = state.hover, i = y * info.frame_width + x;
  const raw = state.raws[i];
  const t = info.calibrated ? state.temps[i] : null;
  el.dataset.x = x;
  el.dataset.y = y;
  el.dataset.raw = raw;
  el.dataset.value = t === null ? '' : t;
  el.textContent = info.calibrated ? `${x}, ${y}: ${valueText(t, info.unit)} (raw ${raw})` : `${x}, ${y}: raw ${raw}`;
}

function tool() {
  return document.querySelector('input[name=tool]:checked').value;
}

function setupPointer() {
  const over = $('overlay');
  let start = null;
  over.addEventListener('pointermove', (e) => {
    if (!state.info) return;
    const p = framePoint(e);
    state.hover = p;
    if (start && tool() !== 'polygon') state.pending = dragged(tool(), start, p, Number($('average').value));
    readout();
    drawOverlay();
  });
  over.addEventListener('pointerleave', () => { state.hover = null; drawOverlay(); });
  over.addEventListener('pointerdown', (e) => {
    if (!state.info || e.button !== 0) return;
    const p = framePoint(e);
    if (tool() === 'polygon') {
      if (e.detail > 1) return;  // the second click of the double click that closes it
      if (!state.polygon) state.polygon = { kind: 'polygon', points: [] };
      // Corners on the pixel grid, as the tool's polygons have them; a
      // corner clicked again (the double click that closes it) is one corner.
      const corner = [Math.round(p.fx), Math.round(p.fy)], last = state.polygon.points.at(-1);
      if (!last || last[0] !== corner[0] || last[1] !== corner[1]) state.polygon.points.push(corner);
      drawOverlay();
      return;
    }
    start = p;
    over.setPointerCapture(e.pointerId);
  });
  over.addEventListener('pointerup', (e) => {
    if (!start) return;
    const r = dragged(tool(), start, framePoint(e), Number($('average').value));
    start = null;
    state.pending = null;
    state.regions.push(r);
    regionsChanged(() => state.regions.pop());
  });
  over.addEventListener('dblclick', () => {
    if (!state.polygon) return;
    const closed = state.polygon.points.length >= 3;
    if (closed) state.regions.push(state.polygon);
    state.polygon = null;
    regionsChanged(closed ? () => state.regions.pop() : undefined);
  });
}

function round(v) {
  return v === null || v === undefined ? v : Math.round(v * 1000) / 1000;
}

async function open(file) {
  stop();
  state.file = file;
  state.frame = 0;
  state.regions = [];
  state.results = null;
  state.reference = '';
  state.radiometry = {};
  state.pixelsKey = '';
  state.info = null;
  if (state.span.kind === 'fixed' || state.span.kind === 'camera') state.span = { kind: 'auto', low: null, high: null };
  $('span').value = state.span.kind;
  $('span-fixed').hidden = true;
  $('title').textContent = file.name;
  $('image').hidden = false;
  $('controls').hidden = false;
  $('gallery').classList.add('strip');
  markCurrent($('gallery'), file.id);
  const unit = $('unit');
  unit.disabled = !file.calibrated;
  changed();
}

function showAll() {
  stop();
  state.file = null;
  $('image').hidden = true;
  $('controls').hidden = true;
  $('gallery').classList.remove('strip');
  $('title').textContent = 'Tessivar viewer';
}

// Sequences: one frame after another, each drawn before the next is asked for.
async function play() {
  state.playing = true;
  $('play').textContent = 'Pause';
  while (state.playing && state.file && state.info && state.info.frames > 1) {
    const t0 = performance.now();
    state.frame = (state.frame + 1) % state.info.frames;
    await refresh();
    const wait = 66 - (performance.now() - t0);
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
  }
  stop();
}

function stop() {
  state.playing = false;
  $('play').textContent = 'Play';
}

function step(d) {
  if (!state.info) return;
  stop();
  state.frame = (state.frame + d + state.info.frames) % state.info.frames;
  changed();
}

function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

function stem() {
  const n = state.file.name.split('/').pop();
  const dot = n.lastIndexOf('.');
  return (dot > 0 ? n.slice(0, dot) : n) + (state.info && state.info.frames > 1 ? `-${String(state.frame).padStart(4, '0')}` : '');
}

function setupExports() {
  $('export-png').addEventListener('click', () => {
    const a = document.createElement('a');
    a.href = `/api/picture.png?${pictureParams()}`;
    a.download = `${stem()}.png`;
    document.body.append(a);
    a.click();
    a.remove();
  });
  $('export-csv').addEventListener('click', async () => {
    // The tool's --temperatures CSV of this frame, written by the server.
    if (!state.info || !state.info.calibrated) return;
    try {
      download(`${stem()}.csv`, await api.temperaturesCsv(params()));
    } catch (e) {
      status(e.message, true);
    }
  });
  const measurementRows = () => state.regions.map((r, i) => ({ name: regionName(r, i, state.results), region: regionBody(r), ...(state.results ? state.results[i] : {}) }));
  $('export-json').addEventListener('click', () => {
    // The regions as the table shows them, and the tool's render --json
    // document of the same regions.
    const doc = { file: state.file.name, frame: state.frame, unit: state.info.unit, reference: state.reference, regions: measurementRows(),
      measurements: state.measurements };
    download(`${stem()}-measurements.json`, new Blob([JSON.stringify(doc, null, 2)], { type: 'application/json' }));
  });
  $('export-mcsv').addEventListener('click', () => {
    const lines = ['name,kind,pixels,min,max,mean,std,delta'];
    for (const r of measurementRows()) {
      const v = (x) => (x && x.value !== null && x.value !== undefined ? x.value : '');
      lines.push([r.name, r.region.kind, r.count ?? '', v(r.min), v(r.max), v(r.mean), v(r.std), v(r.delta)].join(','));
    }
    download(`${stem()}-measurements.csv`, new Blob([lines.join('\n') + '\n'], { type: 'text/csv' }));
  });
}

function setupControls() {
  for (const id of ['palette', 'clip', 'plateau', 'scale', 'nr']) $(id).addEventListener('change', changed);
  $('agc').addEventListener('change', () => {
    $('clip-row').hidden = $('agc').value !== 'linear';
    $('plateau-row').hidden = $('agc').value !== 'plateau';
    changed();
  });
  $('span').addEventListener('change', () => {
    const kind = $('span').value;
    $('span-fixed').hidden = kind !== 'fixed';
    if (kind === 'fixed' && state.info) {
      state.span = { kind, low: round(state.info.ticks[4]), high: round(state.info.ticks[0]) };
      state.inUnit = state.unit;
    } else {
      state.span = { kind, low: null, high: null };
    }
    changed();
  });
  const spanInput = (which, el) => el.addEventListener(el.type === 'range' ? 'input' : 'change', () => {
    if (el.value === '') return;
    state.span[which] = Number(el.value);
    state.inUnit = state.unit;
    changed();
  });
  spanInput('low', $('span-low'));
  spanInput('high', $('span-high'));
  spanInput('low', $('span-low-slider'));
  spanInput('high', $('span-high-slider'));
  $('unit').addEventListener('change', () => { state.unit = $('unit').value; changed(); });
  $('unit').value = state.unit;
  $('markers').addEventListener('change', changed);
  $('labels').addEventListener('change', changed);
  for (const k of RADIOMETRY) {
    $(k).addEventListener('change', () => {
      if ($(k).value === '') delete state.radiometry[k];
      else state.radiometry[k] = Number($(k).value);
      state.inUnit = state.unit;
      changed();
    });
  }
  $('reset-radiometry').addEventListener('click', () => { state.radiometry = {}; changed(); });
  $('add-isotherm').addEventListener('click', () => {
    const info = state.info;
    const a = info ? round(info.ticks[1]) : 30;
    const b = info ? round(info.ticks[0]) : 35;
    state.inUnit = state.unit;
    isotherms.add({ a, b });
  });
  $('clear-regions').addEventListener('click', () => { state.regions = []; state.reference = ''; regionsChanged(); });
  $('reference').addEventListener('change', () => { state.reference = $('reference').value; remeasure(); });
  $('stat').addEventListener('change', remeasure);
  $('play').addEventListener('click', () => (state.playing ? stop() : play()));
  $('step').addEventListener('click', () => step(1));
  $('step-back').addEventListener('click', () => step(-1));
  $('frame-slider').addEventListener('input', () => { stop(); state.frame = Number($('frame-slider').value); changed(); });
  $('show-gallery').addEventListener('click', showAll);
}

// Ranges and help of the controls, from the host's settings table.
function useSettings(specs) {
  const byName = Object.fromEntries(specs.map((s) => [s.name, s]));
  for (const [id, name] of [['palette', 'palette'], ['agc', 'agc'], ['clip', 'clip'], ['plateau', 'plateau'], ['nr', 'nr'], ['scale', 'scale']]) {
    const s = byName[name], el = $(id);
    if (!s) continue;
    el.title = s.help;
    if (el.type === 'number') {
      if (s.min !== null && s.min !== undefined) el.min = s.min;
      if (s.max !== null && s.max !== undefined) el.max = s.max_excluded ? s.max - (s.integer ? 1 : 0.01) : s.max;
    }
  }
}

async function boot() {
  setupControls();
  setupPointer();
  setupExports();
  try {
    const [palettes, files, settings, materials] = await Promise.all([api.getJSON('/api/palettes'), api.getJSON('/api/files'),
      api.getJSON('/api/settings'), api.getJSON('/api/materials')]);
    useSettings(settings);
    setMaterials(materials);
    for (const p of palettes) $('palette').add(new Option(p.name, p.id, false, p.id === 'iron'));
    state.files = files;
    showGallery($('gallery'), files, open);
    const good = files.filter((f) => !f.broken);
    if (files.length === 1 && good.length === 1) open(good[0]);
    status(`${files.length} file${files.length === 1 ? '' : 's'}`);
  } catch (e) {
    status(e.message, true);
  }
}

boot();
