// The gallery: one card per file, with the engine's thumbnail, name,
// capture time and temperature range; broken files say why.
import { shortValue, unitText } from './format.js';

export function showGallery(root, files, onOpen) {
  root.replaceChildren();
  for (const f of files) {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'card';
    card.dataset.id = f.id;
    const name = document.createElement('div');
    name.className = 'name';
    name.textContent = f.name;
    const meta = document.createElement('div');
    meta.className = 'meta';
    if (f.broken) {
      card.classList.add('broken');
      card.disabled = true;
      meta.textContent = `broken: ${f.error}`;
      card.append(name, meta);
    } else {
      const img = document.createElement('img');
      img.alt = '';
      img.loading = 'lazy';
      img.src = `/api/thumbnail?file=${f.id}`;
      const unit = f.calibrated ? 'C' : 'raw';
      const parts = [`${f.width}\u00d7${f.height}`];
      if (f.frames > 1) parts.push(`${f.frames} frames`);
      parts.push(`${shortValue(f.min, unit)} to ${shortValue(f.max, unit)}${unitText(unit)}`);
      if (f.time) parts.push(f.time.replace('T', ' ').slice(0, 19));
      meta.textContent = parts.join(' \u00b7 ');
      card.append(img, name, meta);
      card.addEventListener('click', () => onOpen(f));
    }
    root.append(card);
  }
  if (!files.length) root.textContent = 'No thermal files here.';
}

export function markCurrent(root, id) {
  for (const c of root.querySelectorAll('.card')) c.classList.toggle('current', Number(c.dataset.id) === id);
}
