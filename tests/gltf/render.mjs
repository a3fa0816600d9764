// Renders the two outputs of a world for the checks that read pixels: the
// VRML in view3dscene (tools/preview.sh, under xvfb-run) and the GLB with
// the pinned three.js in headless Chromium (WebGLRenderer with its default
// sRGB output and no tone mapping, SwiftShader), square pictures of SIZE.
// Used by brightness.mjs and renderCheck.mjs.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { packageFile, pageServer } from './pageServer.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
export const SIZE = 400; // square pictures: both renderers then see 45 degrees across and up

function onPath(name) {
  if (name.includes('/')) return fs.existsSync(name) ? name : null;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir || '.', name);
    if (fs.existsSync(candidate)) return candidate;
  }
  return null;
}
const chromium = onPath(process.env.CHROMIUM || 'chromium');

// The tools that are missing, as the packages to install name them.
export function missingTools() {
  const missing = [];
  for (const [tool, found] of [
    ['view3dscene', onPath('view3dscene')],
    ['xvfb-run', onPath('xvfb-run')],
    [process.env.CHROMIUM || 'chromium', chromium],
  ])
    if (!found) missing.push(tool);
  return missing;
}

export function run(command, args, options = {}) {
  const r = spawnSync(command, args, { maxBuffer: 1 << 28, ...options });
  if (r.error) throw r.error;
  if (r.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} failed (${r.status}): ${r.stderr}`);
  }
  return r.stdout;
}

// A 24-bit BMP as view3dscene writes it: rows from the bottom, each padded
// to four bytes.
export function readBmp(file) {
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

export function renderVrml(vrml, dir, name, pictures) {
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
// job.probe: each face drawn in the colour of what three.js's flat shading
// finds at the pixel when a mesh has no normals: the cross product of the
// screen-space derivatives of the view position, red where its length is
// NaN, green where it is 0, blue where it is infinite, grey otherwise.
if (job.probe) {
  const probe = new THREE.ShaderMaterial({
    side: THREE.DoubleSide,
    vertexShader: 'varying vec3 p; void main() { vec4 v = modelViewMatrix * vec4(position, 1.0); p = -v.xyz; gl_Position = projectionMatrix * v; }',
    fragmentShader: 'varying vec3 p; void main() { vec3 n = cross(dFdx(p), dFdy(p)); float l = length(n); ' +
      'gl_FragColor = isnan(l) ? vec4(1.0, 0.0, 0.0, 1.0) : l == 0.0 ? vec4(0.0, 1.0, 0.0, 1.0) : isinf(l) ? vec4(0.0, 0.0, 1.0, 1.0) : vec4(0.5, 0.5, 0.5, 1.0); }',
  });
  gltf.scene.traverse((o) => { if (o.isMesh) o.material = probe; });
}
if (job.computeNormals) gltf.scene.traverse((o) => { if (o.isMesh && !o.geometry.attributes.normal) { o.geometry = o.geometry.toNonIndexed(); o.geometry.computeVertexNormals(); } });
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
export function renderGlb(glb, points, dir, name, pictures, options = {}) {
  return new Promise((resolve, reject) => {
    let browser;
    let picture;
    const three = path.join(here, 'node_modules/three');
    const server = pageServer(
      (pathname, body) => {
        if (pathname === '/picture') picture = body;
        else finish(pathname === '/result' ? null : new Error(`three.js page: ${body}`), body);
      },
      (pathname) => {
        if (pathname === '/') return { body: PAGE, type: MIME['.html'] };
        if (pathname === '/job.json') return { body: JSON.stringify({ size: SIZE, points, ...options }), type: MIME['.json'] };
        if (pathname === '/scene.glb') return { body: glb, type: 'application/octet-stream' };
        const file = pathname.startsWith('/three/') && packageFile(three, pathname.slice('/three/'.length));
        if (!file) return null;
        return { body: fs.readFileSync(file), type: MIME[path.extname(file)] || 'application/octet-stream' };
      },
    );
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
        `--use-angle=${options.angle || 'swiftshader'}`,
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

// view3dscene's own headlight, which follows the viewer and is no part of
// the file, turned off in a copy of the VRML text.
export function withoutHeadlight(vrml) {
  return String(vrml).replace(/^(\tShapeHints .*)$/m, '$1\n\tNavigationInfo { headlight FALSE }');
}

// The middle pixel of a 5 by 5 block, and whether the whole block is near
// that colour: a sample that is not lies on an edge, and the pictures do not
// line up. (A point light's faces shade off a little from pixel to pixel.)
export function sample(block) {
  const middle = block[12];
  const spread = Math.max(...block.map((c) => Math.max(...c.map((v, k) => Math.abs(v - middle[k])))));
  return { colour: middle, even: spread <= 4 };
}

export function vrmlBlock(bmp, x, y) {
  const block = [];
  for (let dy = -2; dy <= 2; ++dy) for (let dx = -2; dx <= 2; ++dx) block.push(bmp.at(x + dx, y + dy));
  return block;
}

