// Regions drawn on the picture (spots, boxes, ellipses, polygons, lines),
// their outlines on the overlay and their table of measurements. All
// coordinates are frame pixels; the server measures.
import { valueText } from './format.js';

const LETTER = { spot: 'S', box: 'B', ellipse: 'E', polygon: 'P', line: 'L' };

export function regionName(r, k) {
  return `${LETTER[r.kind]}${k + 1}`;
}

// What the server is sent for a region.
export function regionBody(r) {
  switch (r.kind) {
    case 'spot': return { kind: 'spot', x: r.x, y: r.y, average: r.average };
    case 'box': case 'ellipse': return { kind: r.kind, x: r.x, y: r.y, width: r.width, height: r.height };
    case 'polygon': return { kind: 'polygon', points: r.points };
    default: return { kind: 'line', x0: r.x0, y0: r.y0, x1: r.x1, y1: r.y1 };
  }
}

// A drag from pixel a to pixel b, both included.
export function dragged(kind, a, b, average) {
  if (kind === 'spot') return { kind, x: b.x, y: b.y, average };
  if (kind === 'line') return { kind, x0: a.x, y0: a.y, x1: b.x, y1: b.y };
  return { kind, x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x) + 1, height: Math.abs(b.y - a.y) + 1 };
}

// Outlines in picture pixels (k picture pixels per frame pixel).
export function drawRegions(g, regions, k, pending) {
  g.lineWidth = Math.max(1, k);
  const outline = (path) => {
    g.strokeStyle = 'rgba(0,0,0,0.8)';
    g.lineWidth = Math.max(1, k) + 2;
    path(); g.stroke();
    g.strokeStyle = '#ffffff';
    g.lineWidth = Math.max(1, k);
    path(); g.stroke();
  };
  const label = (text, x, y) => {
    g.font = `${10 + 2 * k}px system-ui`;
    g.fillStyle = 'rgba(0,0,0,0.6)';
    g.fillRect(x, y - 11 - 2 * k, g.measureText(text).width + 4, 13 + 2 * k);
    g.fillStyle = '#fff';
    g.fillText(text, x + 2, y - 2);
  };
  const all = pending ? [...regions, pending] : regions;
  all.forEach((r, i) => {
    const name = r === pending ? '' : regionName(r, i);
    if (r.kind === 'spot') {
      const h = ((r.average || 1) / 2) * k, cx = (r.x + 0.5) * k, cy = (r.y + 0.5) * k;
      outline(() => { g.beginPath(); g.rect(cx - h - 2, cy - h - 2, 2 * h + 4, 2 * h + 4); });
      if (name) label(name, cx + h + 4, cy - h);
    } else if (r.kind === 'box') {
      outline(() => { g.beginPath(); g.rect(r.x * k, r.y * k, r.width * k, r.height * k); });
      if (name) label(name, r.x * k, r.y * k);
    } else if (r.kind === 'ellipse') {
      outline(() => {
        g.beginPath();
        g.ellipse((r.x + r.width / 2) * k, (r.y + r.height / 2) * k, (r.width / 2) * k, (r.height / 2) * k, 0, 0, 2 * Math.PI);
      });
      if (name) label(name, r.x * k, r.y * k);
    } else if (r.kind === 'polygon') {
      outline(() => {
        g.beginPath();
        r.points.forEach(([x, y], j) => (j ? g.lineTo(x * k, y * k) : g.moveTo(x * k, y * k)));
        if (r !== pending) g.closePath();
      });
      if (name) label(name, r.points[0][0] * k, r.points[0][1] * k);
    } else {
      outline(() => { g.beginPath(); g.moveTo((r.x0 + 0.5) * k, (r.y0 + 0.5) * k); g.lineTo((r.x1 + 0.5) * k, (r.y1 + 0.5) * k); });
      if (name) label(name, (r.x0 + 0.5) * k, (r.y0 + 0.5) * k);
    }
  });
}

// The table: one row per region with its measurements.
export function showTable(tbody, regions, results, unit, reference, onRemove, onReference) {
  tbody.replaceChildren();
  regions.forEach((r, i) => {
    const m = results && results[i];
    const tr = document.createElement('tr');
    tr.dataset.kind = r.kind;
    const cells = [regionName(r, i) + (r.kind === 'spot' && r.average > 1 ? ` (${r.average}\u00d7${r.average})` : '')];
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
