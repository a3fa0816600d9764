// Loads the VRML97, X3D ClassicVRML and X3D XML output of worlds in X_ITE
// (the pinned x_ite) in headless Chromium:
//   node xite.mjs QUENDARL WORLD...
// Each file must load without an error: the load must succeed, and nothing
// may reach the page's console.error, console.warn (where X_ITE reports
// what its parser passes over, an unknown field or node) or its error
// handler. Chromium is found on PATH (chromium or
// chromium-browser) or in CHROMIUM; without it the check is skipped (77).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { packageFile, pageServer } from './pageServer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [programArg, ...worlds] = process.argv.slice(2);
const program = programArg && path.resolve(programArg);
if (!program || worlds.length === 0) {
  console.error('usage: node xite.mjs QUENDARL WORLD...');
  process.exit(2);
}
const onPath = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).stdout.toString().trim();
const chromium = process.env.CHROMIUM || onPath('chromium') || onPath('chromium-browser');
if (!chromium) {
  console.log('SKIPPED: chromium is not installed (package chromium)');
  process.exit(77);
}

const PAGE = `<!DOCTYPE html>
<html><body style="margin:0">
<script>
const post = (what, text) => fetch('/' + what, { method: 'POST', body: String(text) });
window.addEventListener('error', (e) => post('error', e.message));
window.addEventListener('unhandledrejection', (e) => post('error', e.reason));
const error = console.error, warn = console.warn;
console.error = (...a) => { post('error', a.join(' ')); error(...a); };
console.warn = (...a) => { post('warning', a.join(' ')); warn(...a); };
</script>
<script src="/x_ite/x_ite.min.js"></script>
<x3d-canvas style="width:400px;height:300px"></x3d-canvas>
<script>
const browser = X3D.getBrowser('x3d-canvas');
browser.loadURL(new X3D.MFString('/scene/FILE'))
  .then(() => post('result', 'loaded'))
  .catch((e) => post('failed', 'the load failed: ' + e));
</script>
</body></html>`;

function load(file, content, dir) {
  return new Promise((resolve) => {
    const errors = [], warnings = [];
    let browser, done = false;
    const dist = path.join(here, 'node_modules/x_ite/dist');
    const server = pageServer(
      (pathname, body) => {
        if (pathname === '/error') errors.push(body);
        else if (pathname === '/warning') warnings.push(body);
        else if (pathname === '/failed') errors.push(body), finish();
        // A moment for messages that follow the load.
        else setTimeout(() => finish(), 1000);
      },
      (pathname) => {
        if (pathname === '/') return { body: PAGE.replace('FILE', file), type: 'text/html' };
        if (pathname === `/scene/${file}`) return { body: content };
        const f = pathname.startsWith('/x_ite/') && packageFile(dist, pathname.slice('/x_ite/'.length));
        return f ? { body: fs.readFileSync(f), type: f.endsWith('.js') ? 'text/javascript' : undefined } : null;
      },
    );
    const timer = setTimeout(() => finish('no answer from the page in 120 seconds'), 120000);
    function finish(problem) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      server.close();
      if (problem) errors.push(problem);
      // Answered once Chromium and its helpers are gone, so that its
      // profile can be removed.
      const answer = () => setTimeout(() => resolve({ errors, warnings }), 500);
      if (browser && browser.exitCode === null) {
        browser.on('close', answer);
        browser.kill();
      } else answer();
    }
    server.listen(0, '127.0.0.1', () => {
      const args = [
        '--headless',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--user-data-dir=${fs.mkdtempSync(path.join(dir, 'chromium-'))}`,
        `http://127.0.0.1:${server.address().port}/`,
      ];
      // Chromium will not start as root with its sandbox on.
      if (process.getuid?.() === 0) args.unshift('--no-sandbox');
      browser = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'ignore'] });
      browser.on('exit', (status) => finish(`Chromium ended (${status}) before the page answered`));
      browser.on('error', (e) => finish(String(e)));
    });
  });
}

let failures = 0;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-xite-'));
try {
  for (const world of worlds.map((w) => path.resolve(w))) {
    for (const [format, suffix] of [['vrml97', 'wrl'], ['x3dv', 'x3dv'], ['x3d', 'x3d']]) {
      const r = spawnSync(program, ['--format', format, path.basename(world)], {
        cwd: path.dirname(world),
        maxBuffer: 1 << 30,
      });
      const label = `${path.basename(world)} ${format}`;
      if (r.status !== 0) {
        console.log(`FAIL ${label}: the conversion ended with ${r.status}`);
        ++failures;
        continue;
      }
      const { errors, warnings } = await load(`scene.${suffix}`, r.stdout, work);
      for (const w of warnings) console.log(`FAIL ${label}: X_ITE warning: ${w}`);
      for (const e of errors) console.log(`FAIL ${label}: ${e}`);
      if (errors.length || warnings.length) ++failures;
      else console.log(`ok   ${label}: loaded in X_ITE without an error`);
    }
  }
} finally {
  try {
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.log(`note: ${work} is left behind (${e.code})`);
  }
}
process.exit(failures ? 1 : 0);
