// Shared by the viewer's tests and benchmark: the tool and the server it
// starts, the sample files, and Debian's chromium through playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const TOOL = process.env.TESSIVAR_TOOL;
export const DATA = process.env.TESSIVAR_DATA_DIR || '';
export const IN_CI = process.env.CI === 'true';
export const SKIP = 77;  // ctest's skip code for these tests

export function dataFile(name) {
  const p = path.join(DATA, name);
  return DATA && fs.existsSync(p) ? p : null;
}

export function tempDir(prefix = 'tessivar-view-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Starts `tessivar view ARGS --no-browser` and waits for its address.
export async function startServer(args, { env = {} } = {}) {
  if (!TOOL) throw new Error('TESSIVAR_TOOL is not set (run the tests through ctest)');
  const child = spawn(TOOL, ['view', '--no-browser', ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '', err = '';
  child.stderr.on('data', (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address within 20 s: ${err}`)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/\S+/);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`tessivar view exited with ${code}: ${err}`)); });
  });
  const u = new URL(url);
  return {
    url, origin: u.origin, host: u.host, port: Number(u.port), token: u.searchParams.get('token'),
    stderr: () => err,
    async stop() {
      if (child.exitCode !== null) return child.exitCode;
      const done = new Promise((r) => child.on('exit', (code, sig) => r(code ?? sig)));
      child.kill('SIGTERM');
      return done;
    },
  };
}

// Runs the tool and returns its standard output.
export function tool(...args) {
  return execFileSync(TOOL, args.map(String), { encoding: 'utf8', maxBuffer: 1 << 26 });
}

// A package installed by `npm ci` from this folder's lock file into the
// build tree (TESSIVAR_NODE_DIR), or beside these files.
export function nodePackage(name) {
  const dir = path.resolve(process.env.TESSIVAR_NODE_DIR || path.dirname(new URL(import.meta.url).pathname));
  return createRequire(path.join(dir, 'package.json'))(name);
}

// Debian's chromium (or the one named by TESSIVAR_CHROMIUM), or null.
export function findChromium() {
  const named = process.env.TESSIVAR_CHROMIUM;
  if (named) return fs.existsSync(named) ? named : null;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const n of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = path.join(dir, n);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch (_) { /* next */ }
    }
  }
  return null;
}

// Chromium headless with a fresh profile (playwright makes one per launch)
// and its background services off; --no-sandbox only as root, where
// chromium does not start without it.
export async function launchBrowser() {
  const exe = findChromium();
  if (!exe) {
    if (IN_CI) throw new Error('chromium is missing (CI must have it: scripts/install-deps.sh)');
    console.log('chromium not found on PATH (or TESSIVAR_CHROMIUM): skipping the browser tests');
    process.exit(SKIP);
  }
  let chromium;
  try {
    ({ chromium } = nodePackage('playwright-core'));
  } catch (e) {
    if (IN_CI) throw e;
    console.log(`playwright-core is not installed (npm ci failed?): skipping: ${e.message}`);
    process.exit(SKIP);
  }
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: exe, headless: true, args });
}
