// The isotherm list: above, below, between or dew, each with its colour
// and, after every picture, its pixel count and share of the frame.
const COLOURS = ['red', 'blue', 'green', 'magenta', 'cyan', 'yellow'];
const HEX = { red: '#ff0000', blue: '#0040ff', green: '#00c800', magenta: '#ff00ff', cyan: '#00ffff', yellow: '#ffff00' };

export class Isotherms {
  constructor(root, onChange) {
    this.root = root;
    this.onChange = onChange;
    this.items = [];
  }

  add(item) {
    const used = new Set(this.items.map((i) => i.color));
    const colour = COLOURS.find((c) => !used.has(HEX[c])) || 'red';
    this.items.push({ kind: 'above', a: 30, b: 35, color: HEX[colour], ...item });
    this.draw();
    this.onChange();
  }

  clear() {
    this.items = [];
    this.draw();
  }

  // Query values: kind:a[:b] in the inputs' unit, and each colour.
  params(p) {
    for (const i of this.items) {
      const v = i.kind === 'dew' ? 'dew' : i.kind === 'between' ? `between:${i.a}:${i.b}` : `${i.kind}:${i.a}`;
      p.append('iso', v);
      p.append('iso_color', i.color);
    }
  }

  // Thresholds back from the picture, in the unit shown now.
  // A field being typed in keeps its text, unless the unit changed (force).
  takeLevels(levels, force) {
    const boxes = this.root.querySelectorAll('.iso');
    levels.forEach((l, k) => {
      const i = this.items[k];
      if (!i || !l || !l.length) return;
      i.a = round(l[0]);
      if (l.length > 1) i.b = round(l[1]);
      const inputs = boxes[k] ? boxes[k].querySelectorAll('input[type=number]') : [];
      [i.a, i.b].forEach((v, j) => {
        if (inputs[j] && (force || document.activeElement !== inputs[j])) inputs[j].value = v;
      });
    });
  }

  showCounts(counts) {
    this.root.querySelectorAll('.count').forEach((el, k) => {
      const c = counts[k];
      el.textContent = c ? `${c.pixels} px \u00b7 ${(100 * c.share).toFixed(2)} %` : '';
      el.dataset.pixels = c ? c.pixels : '';
    });
  }

  draw() {
    this.root.replaceChildren();
    this.items.forEach((item, k) => {
      const box = document.createElement('div');
      box.className = 'iso';
      const row = document.createElement('div');
      row.className = 'row';
      const kind = document.createElement('select');
      kind.setAttribute('aria-label', `Isotherm ${k + 1} kind`);
      for (const v of ['above', 'below', 'between', 'dew']) kind.add(new Option(v, v, false, v === item.kind));
      const a = number(item.a, `Isotherm ${k + 1} threshold`);
      const b = number(item.b, `Isotherm ${k + 1} upper threshold`);
      a.hidden = item.kind === 'dew';
      b.hidden = item.kind !== 'between';
      const colour = document.createElement('input');
      colour.type = 'color';
      colour.value = item.color;
      colour.setAttribute('aria-label', `Isotherm ${k + 1} colour`);
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = '\u00d7';
      remove.title = 'Remove';
      kind.addEventListener('change', () => { item.kind = kind.value; this.draw(); this.onChange(); });
      a.addEventListener('change', () => { if (a.value !== '') { item.a = Number(a.value); this.onChange(); } });
      b.addEventListener('change', () => { if (b.value !== '') { item.b = Number(b.value); this.onChange(); } });
      colour.addEventListener('change', () => { item.color = colour.value; this.onChange(); });
      remove.addEventListener('click', () => { this.items.splice(k, 1); this.draw(); this.onChange(); });
      row.append(kind, a, b, colour);
      const count = document.createElement('span');
      count.className = 'count';
      box.append(row, remove, count);
      this.root.append(box);
    });
  }
}

function number(v, label) {
  const i = document.createElement('input');
  i.type = 'number';
  i.step = '0.1';
  i.value = v;
  i.setAttribute('aria-label', label);
  return i;
}

function round(v) {
  return v === null ? v : Math.round(v * 1000) / 1000;
}
