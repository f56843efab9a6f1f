// How values are written in the page.

export function unitText(unit) {
  return unit === 'raw' ? '' : unit === 'K' ? ' K' : ` \u00b0${unit}`;
}

// A temperature (2 decimals, as the tool prints them) or a raw count.
export function valueText(v, unit) {
  if (v === null || v === undefined || Number.isNaN(v)) return '\u2013';
  return unit === 'raw' ? `${Math.round(v)}` : `${v.toFixed(2)}${unitText(unit)}`;
}

export function shortValue(v, unit) {
  if (v === null || v === undefined || Number.isNaN(v)) return '\u2013';
  return unit === 'raw' ? `${Math.round(v)}` : v.toFixed(1);
}
