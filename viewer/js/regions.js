// Regions on the picture (spots, boxes, ellipses, polygons, lines): what
// the server is sent for them, the outline of one being drawn, and their
// table of measurements. All coordinates are frame pixels. The server
// names, measures and draws them with the tool's region code, so the page
// draws only the region under the pointer.
import { valueText } from './format.js';

const OPTION = { spot: 'spot', box: 'box', ellipse: 'ellipse', polygon: 'polygon', line: 'profile' };

// The host's materials ([{name, emissivity}]) a region may be given.
let materials = [];
export function setMaterials(list) { materials = list; }

// A region's own emissivity or material in the tool's grammar (not on a line).
function valueOptions(r) {
  if (r.kind === 'line') return '';
  return (r.emissivity !== undefined ? `:emissivity=${r.emissivity}` : '') + (r.material ? `:material=${r.material}` : '');
}

// The region as a picture query parameter: the tool's option and text
// (--spot X,Y:average=N, --box X,Y,W,H, --ellipse, --polygon X1,Y1,...,
// --profile X0,Y0,X1,Y1, each with :label=NAME when it has one, and
// :emissivity=E or :material=NAME).
export function regionParam(r) {
  let text;
  switch (r.kind) {
    case 'spot': text = `${r.x},${r.y}` + (r.average > 1 ? `:average=${r.average}` : ''); break;
    case 'box': case 'ellipse': text = `${r.x},${r.y},${r.width},${r.height}`; break;
    case 'polygon': text = r.points.flat().join(','); break;
    default: text = `${r.x0},${r.y0},${r.x1},${r.y1}`;
  }
  return [OPTION[r.kind], (r.label ? `${text}:label=${r.label}` : text) + valueOptions(r)];
}

// What the server is sent for a region to measure.
export function regionBody(r) {
  const label = r.label ? { label: r.label } : {};
  if (r.kind !== 'line' && r.emissivity !== undefined) label.emissivity = r.emissivity;
  if (r.kind !== 'line' && r.material) label.material = r.material;
  switch (r.kind) {
    case 'spot': return { kind: 'spot', x: r.x, y: r.y, average: r.average, ...label };
    case 'box': case 'ellipse': return { kind: r.kind, x: r.x, y: r.y, width: r.width, height: r.height, ...label };
    case 'polygon': return { kind: 'polygon', points: r.points, ...label };
    default: return { kind: 'line', x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1, ...label };
  }
}

// A region's name: the one it was given or the tool's (Sp1, Bx1, ...), as
// the last measurement named it.
export function regionName(r, i, results) {
  return (results && results[i] && results[i].label) || r.label || '';
}

// A drag from pixel a to pixel b, both included.
export function dragged(kind, a, b, average) {
  if (kind === 'spot') return { kind, x: b.x, y: b.y, average };
  if (kind === 'line') return { kind, x0: a.x, y0: a.y, x1: b.x, y1: b.y };
  return { kind, x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x) + 1, height: Math.abs(b.y - a.y) + 1 };
}

// The outline of the region being drawn, in picture pixels (k picture
// pixels per frame pixel); a polygon stays open until it is closed.
export function drawPending(g, r, k) {
  if (!r) return;
  const path = () => {
    g.beginPath();
    if (r.kind === 'spot') {
      const h = ((r.average || 1) / 2) * k, cx = (r.x + 0.5) * k, cy = (r.y + 0.5) * k;
      g.rect(cx - h - 2, cy - h - 2, 2 * h + 4, 2 * h + 4);
    } else if (r.kind === 'box') {
      g.rect(r.x * k, r.y * k, r.width * k, r.height * k);
    } else if (r.kind === 'ellipse') {
      g.ellipse((r.x + r.width / 2) * k, (r.y + r.height / 2) * k, (r.width / 2) * k, (r.height / 2) * k, 0, 0, 2 * Math.PI);
    } else if (r.kind === 'polygon') {
      r.points.forEach(([x, y], j) => (j ? g.lineTo(x * k, y * k) : g.moveTo(x * k, y * k)));
    } else {
      g.moveTo((r.x0 + 0.5) * k, (r.y0 + 0.5) * k);
      g.lineTo((r.x1 + 0.5) * k, (r.y1 + 0.5) * k);
    }
  };
  g.strokeStyle = 'rgba(0,0,0,0.8)';
  g.lineWidth = Math.max(1, k) + 2;
  path(); g.stroke();
  g.strokeStyle = '#ffffff';
  g.lineWidth = Math.max(1, k);
  path(); g.stroke();
}

// The table: one row per region with its measurements. The name cell holds
// the region's name, which can be edited (empty: the tool's default name).
// The emissivity cell holds the region's own emissivity and a material
// (empty: the frame's emissivity); a line has none.
export function showTable(tbody, regions, results, unit, reference, onRemove, onReference, onLabel, onValues) {
  tbody.replaceChildren();
  regions.forEach((r, i) => {
    const m = results && results[i];
    const tr = document.createElement('tr');
    tr.dataset.kind = r.kind;
    const cells = [r.kind === 'spot' && r.average > 1 ? ` (${r.average}\u00d7${r.average})` : ''];
    if (m) {
      cells.push(String(m.count), valueText(m.min.value, unit), valueText(m.max.value, unit), valueText(m.mean.value, unit),
        valueText(m.std.value, unit), m.delta ? valueText(m.delta.value, unit) : '');
    } else {
      cells.push('', '', '', '', '', '');
    }
    for (const [j, text] of cells.entries()) {
      const td = document.createElement('td');
      td.textContent = text;
      td.className = ['name', 'count', 'min', 'max', 'mean', 'std', 'delta'][j];
      tr.append(td);
    }
    const name = document.createElement('input');
    name.className = 'label';
    name.size = 8;
    name.value = regionName(r, i, results);
    name.setAttribute('aria-label', `Region ${i + 1} name`);
    name.title = 'The region\'s name, drawn beside it (letters, digits, _ and -)';
    name.addEventListener('change', () => onLabel(i, name.value.trim()));
    tr.firstChild.prepend(name);
    const own = document.createElement('td');
    own.className = 'emissivity';
    if (r.kind !== 'line') {
      const e = document.createElement('input');
      e.type = 'number';
      e.min = '0.01';
      e.max = '1';
      e.step = '0.01';
      e.className = 'emissivity';
      e.value = r.emissivity ?? '';
      e.setAttribute('aria-label', `Region ${i + 1} emissivity`);
      e.title = 'The region\'s own emissivity (empty: the frame\'s)';
      e.addEventListener('change', () => onValues(i, { emissivity: e.value.trim() === '' ? undefined : Number(e.value) }));
      const m = document.createElement('select');
      m.className = 'material';
      m.setAttribute('aria-label', `Region ${i + 1} material`);
      m.title = 'A material of the host\'s table, for the region\'s emissivity';
      m.add(new Option('material', ''));
      for (const x of materials) m.add(new Option(`${x.name} (${x.emissivity})`, x.name));
      m.value = r.material || '';
      m.addEventListener('change', () => onValues(i, { material: m.value || undefined }));
      own.append(e, m);
    }
    tr.firstChild.after(own);
    const ref = document.createElement('td');
    const radio = document.createElement('input');
    radio.type = 'radio';
    radio.name = 'reference-region';
    radio.checked = reference === String(i);
    radio.title = 'Reference of the differences';
    radio.addEventListener('change', () => onReference(String(i)));
    ref.append(radio);
    const del = document.createElement('td');
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = '\u00d7';
    b.title = 'Remove';
    b.addEventListener('click', () => onRemove(i));
    del.append(b);
    tr.append(ref, del);
    tbody.append(tr);
  });
}
