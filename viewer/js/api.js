// Requests to the viewer's server. The token travels in the cookie set
// when the page was loaded from the printed address.

async function failure(res) {
  let text = `${res.status} ${res.statusText}`;
  try {
    const j = await res.json();
    if (j.error) text = j.error;
  } catch (_) { /* not JSON */ }
  return new Error(text);
}

export async function getJSON(path) {
  const res = await fetch(path, { credentials: 'same-origin' });
  if (!res.ok) throw await failure(res);
  return res.json();
}

// The picture (RGBA), its colour bar (RGBA, 20 wide) and what it was made with.
export async function picture(params) {
  const res = await fetch(`/api/picture?${params}`, { credentials: 'same-origin' });
  if (!res.ok) throw await failure(res);
  const info = JSON.parse(res.headers.get('X-Tessivar-Info'));
  const bytes = new Uint8ClampedArray(await res.arrayBuffer());
  const n = info.width * info.height * 4;
  return { info, rgba: bytes.subarray(0, n), bar: bytes.subarray(n) };
}

// Every frame pixel's temperature (float32, in the unit asked for) and raw count.
export async function pixels(params, count) {
  const res = await fetch(`/api/pixels?${params}`, { credentials: 'same-origin' });
  if (!res.ok) throw await failure(res);
  const buf = await res.arrayBuffer();
  return { temps: new Float32Array(buf, 0, count), raws: new Uint16Array(buf, count * 4, count) };
}

// The frame's temperatures as the tool's --temperatures CSV (a Blob).
export async function temperaturesCsv(params) {
  const res = await fetch(`/api/temperatures.csv?${params}`, { credentials: 'same-origin' });
  if (!res.ok) throw await failure(res);
  return res.blob();
}

export async function measure(params, body) {
  const res = await fetch(`/api/measure?${params}`, {
    method: 'POST', credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  if (!res.ok) throw await failure(res);
  return res.json();
}
