// Measures how bright lit faces come out of the two outputs of the same
// worlds: the VRML in view3dscene and the GLB in three.js.
//   node brightness.mjs QUENDARL [PICTURES]
// It writes a few small worlds of its own (flat squares of known grey and
// colour facing the lights head-on), converts each to VRML and to GLB,
// renders the VRML with tools/preview.sh (view3dscene under xvfb-run) and
// the GLB with the pinned three.js in headless Chromium (WebGLRenderer with
// its default sRGB output and no tone mapping, software GL), and prints the
// colour at the middle of each face in both pictures. view3dscene adds a
// headlight of its own to a VRML 1.0 scene, which follows the viewer and is
// no part of the file; the VRML is rendered once as it is and once with
// `NavigationInfo { headlight FALSE }` put in, so that the file's own lights
// can be compared alone. PICTURES, when given, is a folder that receives
// every picture.
// Needs view3dscene and xvfb-run (as tools/preview.sh) and chromium (or
// the browser named by CHROMIUM); exits with status 77 when one is missing.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const SIZE = 400; // square pictures: both renderers then see 45 degrees across and up

const [programArg, picturesArg] = process.argv.slice(2);
if (!programArg) {
  console.error('usage: node brightness.mjs QUENDARL [PICTURES]');
  process.exit(2);
}
const program = path.resolve(programArg);
const pictures = picturesArg && path.resolve(picturesArg);

function onPath(name) {
  if (name.includes('/')) return fs.existsSync(name) ? name : null;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir || '.', name);
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}
const chromium = onPath(process.env.CHROMIUM || 'chromium');
for (const [tool, found] of [
  ['view3dscene', onPath('view3dscene')],
  ['xvfb-run', onPath('xvfb-run')],
  [process.env.CHROMIUM || 'chromium', chromium],
]) {
  if (!found) {
    console.log(`SKIPPED: ${tool} is not installed (packages view3dscene, xvfb, xauth, libgl1-mesa-dri, chromium)`);
    process.exit(77);
  }
}

// ---- the worlds ----------------------------------------------------------

// Face colours, as palette entries of 0 to 63 each: a palette of the
// measuring worlds' own gives hue h (1 to 12) entry 16h + 7 in this colour.
const COLOURS = [
  [8, 8, 8],
  [16, 16, 16],
  [24, 24, 24],
  [32, 32, 32],
  [40, 40, 40],
  [48, 48, 48],
  [56, 56, 56],
  [63, 63, 63],
  [48, 24, 8],
  [8, 24, 48],
  [23, 23, 23],
  [42, 42, 42],
];

function paletteFile() {
  const bytes = Buffer.alloc(256 * 3 + 256 * 2);
  COLOURS.forEach((colour, i) => {
    const hue = i + 1;
    for (let k = 0; k < 16; ++k) bytes.set(colour, (16 * hue + k) * 3);
  });
  for (let hue = 0; hue < 16; ++hue) bytes.set([16 * hue, 15], 256 * 3 + hue * 2);
  return bytes;
}

// Twelve squares of 1800 units with gaps of 200, four across and three
// down, one per colour: upright at z = 10000 (the wall, facing an unturned
// camera at the origin) or flat at y = 0 (the floor, seen from 10000 above).
function squares(kind) {
  const vertices = [];
  const polygons = [];
  const middles = [];
  COLOURS.forEach((_, i) => {
    const across = -4000 + (i % 4) * 2000 + 100;
    const down = 2000 - Math.floor(i / 4) * 2000 - 900;
    const at = (a, b) => (kind === 'wall' ? [a, b, 10000] : [a, 0, -b]);
    const first = vertices.length;
    vertices.push(at(across, down), at(across + 1800, down), at(across + 1800, down + 1800), at(across, down + 1800));
    polygons.push(`0x1${(i + 1).toString(16).toUpperCase()}00 4 ${first} ${first + 1} ${first + 2} ${first + 3}`);
    middles.push(at(across + 900, down + 900));
  });
  const text =
    `${kind} ${vertices.length} ${polygons.length}\n` +
    vertices.map((v) => v.join(' ')).join('\n') +
    '\n' +
    polygons.join('\n') +
    '\n';
  return { text, middles };
}

const FLOOR_CAMERA = 'camera 1 0 10000 0 90 0 0'; // looks straight down
const WORLDS = [
  {
    name: 'headlight',
    about: 'the wall, lit only by the default headlight, head-on',
    shape: 'wall',
    lines: ['camera 1 0 0 0'],
  },
  {
    name: 'directional-0.5',
    about: 'the floor, a directional light of intensity 0.5 straight down',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 -1 0 1 64'],
  },
  {
    name: 'directional-1',
    about: 'the floor, a directional light of intensity 1 straight down',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 -1 0 1 128'],
  },
  {
    name: 'directional-0.5-ambient-1',
    about: 'the same with the ambient level 128 (ambientColor 1)',
    shape: 'floor',
    lines: ['ambient 128', FLOOR_CAMERA, 'light 0 -1 0 1 64'],
  },
  {
    name: 'point-far',
    about: 'the floor, a point light of intensity 0.5 at 50000 above its middle: every face nearly as far',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 50000 0 0 64'],
  },
  {
    name: 'point-near',
    about: 'the floor, a point light of intensity 0.5 at 5000 above its middle: the faces 1.02 to 1.23 times as far',
    shape: 'floor',
    lines: [FLOOR_CAMERA, 'light 0 5000 0 0 64'],
  },
];

// ---- rendering -----------------------------------------------------------

function run(command, args, options = {}) {
  const r = spawnSync(command, args, { maxBuffer: 1 << 28, ...options });
  if (r.error) throw r.error;
  if (r.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${r.status}): ${r.stderr}`);
  }
  return r.stdout;
}

// A 24-bit BMP as view3dscene writes it: rows from the bottom, each padded
// to four bytes.
function readBmp(file) {
  const d = fs.readFileSync(file);
  const offset = d.readUInt32LE(10);
  const width = d.readInt32LE(18);
  const height = d.readInt32LE(22);
  const bits = d.readUInt16LE(28);
  if (bits !== 24 && bits !== 32) throw new Error(`${file}: ${bits}-bit BMP`);
  const bytes = bits / 8;
  const row = Math.ceil((width * bytes) / 4) * 4;
  return {
    width,
    height: Math.abs(height),
    at(x, y) {
      const line = height > 0 ? Math.abs(height) - 1 - y : y;
      const o = offset + line * row + x * bytes;
      return [d[o + 2], d[o + 1], d[o]];
    },
  };
}

function renderVrml(vrml, dir, name) {
  const wrl = path.join(dir, `${name}.wrl`);
  fs.writeFileSync(wrl, vrml);
  const bmp = path.join(dir, `${name}.bmp`);
  run('bash', [path.join(root, 'tools/preview.sh'), wrl, bmp], {
    env: { ...process.env, PREVIEW_SIZE: `${SIZE}x${SIZE}` },
  });
  if (pictures) fs.copyFileSync(bmp, path.join(pictures, `${name}.bmp`));
  return readBmp(bmp);
}

const PAGE = `<!DOCTYPE html>
<html><body style="margin:0">
<script type="importmap">
{ "imports": { "three": "/three/build/three.module.js", "three/addons/": "/three/examples/jsm/" } }
</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
const send = (what, body) => fetch('/' + what, { method: 'POST', body });
window.addEventListener('error', (e) => send('error', String(e.message)));
window.addEventListener('unhandledrejection', (e) => send('error', String(e.reason)));
const job = await (await fetch('/job.json')).json();
// The defaults: output colour space sRGB, no tone mapping.
const renderer = new THREE.WebGLRenderer({ antialias: false, preserveDrawingBuffer: true });
renderer.setPixelRatio(1);
renderer.setSize(job.size, job.size);
document.body.appendChild(renderer.domElement);
const gltf = await new GLTFLoader().loadAsync('/scene.glb');
const camera = gltf.cameras[0];
camera.aspect = 1;
camera.updateProjectionMatrix();
gltf.scene.updateMatrixWorld(true);
renderer.render(gltf.scene, camera);
const gl = renderer.getContext();
const pixel = new Uint8Array(4);
const points = job.points.map((p) => {
  const v = new THREE.Vector3(...p).project(camera);
  const x = Math.floor(((v.x + 1) / 2) * job.size);
  const y = Math.floor(((1 - v.y) / 2) * job.size);
  const rows = [];
  for (let dy = -2; dy <= 2; ++dy) {
    for (let dx = -2; dx <= 2; ++dx) {
      gl.readPixels(x + dx, job.size - 1 - (y + dy), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      rows.push([pixel[0], pixel[1], pixel[2]]);
    }
  }
  return { x, y, block: rows };
});
await send('picture', renderer.domElement.toDataURL('image/png'));
await send('result', JSON.stringify({ points, revision: THREE.REVISION,
  outputColorSpace: renderer.outputColorSpace, toneMapping: renderer.toneMapping }));
</script>
</body></html>
`;

const MIME = { '.js': 'text/javascript', '.json': 'application/json', '.html': 'text/html' };

// Serves the page, three.js from node_modules and the GLB on loopback,
// starts Chromium on the page and waits for the pixels it sends back.
function renderGlb(glb, points, dir, name) {
  return new Promise((resolve, reject) => {
    let browser;
    let picture;
    const server = http.createServer((req, res) => {
      const url = new URL(req.url, 'http://localhost');
      if (req.method === 'POST') {
        const chunks = [];
        req.on('data', (c) => chunks.push(c));
        req.on('end', () => {
          res.end();
          const body = Buffer.concat(chunks).toString();
          if (url.pathname === '/picture') picture = body;
          else finish(url.pathname === '/result' ? null : new Error(`three.js page: ${body}`), body);
        });
        return;
      }
      let content = null;
      let type = 'application/octet-stream';
      if (url.pathname === '/') (content = PAGE), (type = MIME['.html']);
      else if (url.pathname === '/job.json') (content = JSON.stringify({ size: SIZE, points })), (type = MIME['.json']);
      else if (url.pathname === '/scene.glb') content = glb;
      else if (url.pathname.startsWith('/three/')) {
        const file = path.join(here, 'node_modules', path.normalize(url.pathname).slice(1));
        if (file.startsWith(path.join(here, 'node_modules/three/')) && fs.existsSync(file)) {
          content = fs.readFileSync(file);
          type = MIME[path.extname(file)] || type;
        }
      }
      if (content === null) {
        res.statusCode = 404;
        res.end();
        return;
      }
      res.setHeader('Content-Type', type);
      res.end(content);
    });
    const timer = setTimeout(() => finish(new Error('Chromium sent no pixels in 120 seconds')), 120000);
    let done = false;
    function finish(error, body) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (browser && browser.exitCode === null) browser.kill();
      server.close();
      if (error) return reject(error);
      const result = JSON.parse(body);
      if (picture) {
        const png = Buffer.from(picture.replace(/^data:image\/png;base64,/, ''), 'base64');
        fs.writeFileSync(path.join(dir, `${name}.png`), png);
        if (pictures) fs.writeFileSync(path.join(pictures, `${name}.png`), png);
      }
      resolve(result);
    }
    server.listen(0, '127.0.0.1', () => {
      const args = [
        '--headless',
        '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-quic',
        `--user-data-dir=${path.join(dir, `chromium-${name}`)}`,
        `--window-size=${SIZE},${SIZE}`,
        `http://127.0.0.1:${server.address().port}/`,
      ];
      // Chromium will not start as root with its sandbox on.
      if (process.getuid?.() === 0) args.unshift('--no-sandbox');
      browser = spawn(chromium, args, { stdio: ['ignore', 'ignore', 'pipe'] });
      let errors = '';
      browser.stderr.on('data', (c) => (errors += c));
      browser.on('exit', (status) => finish(new Error(`Chromium ended (${status}) before sending pixels:\n${errors}`)));
      browser.on('error', (e) => finish(e));
    });
  });
}

// ---- measuring ------------------------------------------------------------

// The middle pixel of a 5 by 5 block, and whether the whole block is near
// that colour: a sample that is not lies on an edge, and the pictures do not
// line up. (A point light's faces shade off a little from pixel to pixel.)
function sample(block) {
  const middle = block[12];
  const spread = Math.max(...block.map((c) => Math.max(...c.map((v, k) => Math.abs(v - middle[k])))));
  return { colour: middle, even: spread <= 4 };
}

function vrmlBlock(bmp, x, y) {
  const block = [];
  for (let dy = -2; dy <= 2; ++dy) for (let dx = -2; dx <= 2; ++dx) block.push(bmp.at(x + dx, y + dy));
  return block;
}

const fmt = (c) => c.map((v) => (v / 255).toFixed(3)).join(' ');
const diff = (a, b) => a.map((v, i) => ((b[i] - v) / 255).toFixed(3).replace(/^(?!-)/, '+')).join(' ');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-brightness-'));
if (pictures) fs.mkdirSync(pictures, { recursive: true });
let uneven = 0;
try {
  fs.writeFileSync(path.join(work, 'measure.pal'), paletteFile());
  const rows = [];
  for (const world of WORLDS) {
    const { text, middles } = squares(world.shape);
    fs.writeFileSync(path.join(work, `${world.shape}.plg`), text);
    const lines = ['palette measure.pal', ...world.lines, `object ${world.shape}`];
    fs.writeFileSync(path.join(work, `${world.name}.wld`), lines.join('\n') + '\n');
    const vrml = run(program, [`${world.name}.wld`], { cwd: work });
    const glb = run(program, ['--format', 'glb', `${world.name}.wld`], { cwd: work });
    // VRML and glTF share their axes: the world's z mirrored, lengths / 1000.
    const points = middles.map(([x, y, z]) => [x / 1000, y / 1000, -z / 1000]);
    const three = await renderGlb(glb, points, work, `${world.name}-three`);
    const withHeadlight = renderVrml(vrml, work, `${world.name}-view3dscene`);
    const ownLightsOnly = String(vrml).replace(
      /^(\tShapeHints .*)$/m,
      '$1\n\tNavigationInfo { headlight FALSE }',
    );
    const alone = renderVrml(ownLightsOnly, work, `${world.name}-view3dscene-file-lights`);
    console.log(`\n${world.name}: ${world.about} (three.js r${three.revision}, ` +
      `output colour space ${three.outputColorSpace}, tone mapping ${three.toneMapping})`);
    console.log('| face colour | view3dscene | view3dscene, its own headlight off | three.js | three.js - view3dscene headlight off |');
    console.log('|---|---|---|---|---|');
    three.points.forEach((p, i) => {
      const t = sample(p.block);
      const v = sample(vrmlBlock(withHeadlight, p.x, p.y));
      const a = sample(vrmlBlock(alone, p.x, p.y));
      if (!t.even || !v.even || !a.even) ++uneven;
      const face = COLOURS[i].map((c) => c / 64);
      const mark = t.even && v.even && a.even ? '' : ' (edge)';
      console.log(`| ${face.map((c) => c.toFixed(3)).join(' ')} | ${fmt(v.colour)} | ${fmt(a.colour)} | ` +
        `${fmt(t.colour)} | ${diff(a.colour, t.colour)}${mark} |`);
      rows.push({ world: world.name, face, view3dscene: v.colour, fileLights: a.colour, three: t.colour });
    });
  }
  if (pictures) fs.writeFileSync(path.join(pictures, 'measured.json'), JSON.stringify(rows, null, 1) + '\n');
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
if (uneven) {
  console.log(`\n${uneven} samples are not inside one even patch of colour: the pictures do not line up`);
  process.exit(1);
}
