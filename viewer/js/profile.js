// The temperature along a line, plotted beneath the picture.
import { shortValue, unitText } from './format.js';

export function drawProfile(canvas, samples, unit) {
  if (!samples || samples.length === 0) {
    canvas.hidden = true;
    return;
  }
  canvas.hidden = false;
  const g = canvas.getContext('2d');
  const w = canvas.width, h = canvas.height, left = 56, bottom = 18, top = 8;
  g.clearRect(0, 0, w, h);
  const values = samples.map((s) => s[3]).filter((v) => v !== null);
  if (!values.length) return;
  const lo = Math.min(...values), hi = Math.max(...values), span = hi - lo || 1;
  g.strokeStyle = '#333842';
  g.fillStyle = '#9aa1ad';
  g.font = '11px system-ui';
  for (const [v, y] of [[hi, top], [lo, h - bottom]]) {
    g.fillText(`${shortValue(v, unit)}${unitText(unit)}`, 2, y + 4);
    g.beginPath(); g.moveTo(left, y); g.lineTo(w, y); g.stroke();
  }
  g.fillText(`${samples.length} px`, w - 50, h - 4);
  g.strokeStyle = '#ffb347';
  g.lineWidth = 1.5;
  g.beginPath();
  samples.forEach((s, i) => {
    if (s[3] === null) return;
    const x = left + (samples.length > 1 ? (i / (samples.length - 1)) * (w - left - 4) : 0);
    const y = top + (1 - (s[3] - lo) / span) * (h - top - bottom);
    if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
  });
  g.stroke();
}
