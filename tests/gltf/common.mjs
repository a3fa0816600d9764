// What the checks of tests/gltf share: running the converter on a case, and
// the shapes of its VRML 1.0 output, read as the converter writes it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import * as THREE from 'three';

export function commandOf(casePath) {
  if (fs.statSync(casePath).isDirectory()) {
    const argsFile = path.join(casePath, 'args');
    const args = fs.existsSync(argsFile)
      ? fs.readFileSync(argsFile, 'latin1').split('\n').filter((line, i, all) => i < all.length - 1 || line !== '')
      : ['world.wld'];
    return { cwd: casePath, args };
  }
  return { cwd: path.dirname(casePath), args: [path.basename(casePath)] };
}

// Runs the converter on a copy of the case's folder, so that an output file
// it writes (-o) lands in the copy; the output is standard output, or that
// file when the run names one and succeeds.
export function run(program, cwd, args) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quendarl-gltf-'));
  try {
    fs.cpSync(cwd, work, { recursive: true });
    const r = spawnSync(program, args, { cwd: work, maxBuffer: 1 << 30 });
    if (r.error) throw r.error;
    let output = r.stdout;
    // An -o after the world, or one that a later `--output -` undoes,
    // writes no file: the scene is then on standard output.
    const o = args.indexOf('-o');
    const file = o >= 0 && o + 1 < args.length ? path.join(work, args[o + 1]) : null;
    if (r.status === 0 && file && fs.existsSync(file)) output = fs.readFileSync(file);
    return { status: r.status, stdout: output, stderr: r.stderr.toString('latin1') };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// ---- the VRML output, read as the converter writes it ----

// Converts the case once as VRML 1.0 and once with formatArgs (the other
// format, named title in messages). Returns { vrml, other } when the VRML run
// wrote a scene (status 0, or 3 under --strict) and the other run ended
// alike; otherwise says why through fail, or that neither wrote a scene (a
// usage message, --help, --version: the format changes nothing), and
// returns null.
export function runBesideVrml(program, casePath, formatArgs, title, label, fail) {
  const { cwd, args } = commandOf(casePath);
  const other = run(program, cwd, [...formatArgs, ...args]);
  const vrml = run(program, cwd, args);
  const isScene =
    (vrml.status === 0 || vrml.status === 3) &&
    vrml.stdout.subarray(0, 16).toString('latin1') === '#VRML V1.0 ascii';
  if (!isScene) {
    if (other.status !== vrml.status || !other.stdout.equals(vrml.stdout))
      fail(`the VRML run ends with ${vrml.status}, the ${title} run with ${other.status} and other output`);
    else console.log(`ok   ${label}: no scene (exit status ${vrml.status}) in either format`);
    return null;
  }
  if (other.status !== vrml.status) {
    fail(`the ${title} run ends with exit status ${other.status}, the VRML run with ${vrml.status}: ${other.stderr}`);
    return null;
  }
  return { cwd, args, vrml, other };
}

export function tokenize(text) {
  const tokens = [];
  const re = /#[^\n]*|([{}\[\]])|([^\s,{}\[\]#]+)/g;
  let m;
  while ((m = re.exec(text))) {
    if (m[1]) tokens.push(m[1]);
    else if (m[2]) tokens.push(m[2]);
  }
  return tokens;
}

export const isNumber = (t) => t !== undefined && /^[-+]?(\d|\.\d|inf|nan)/i.test(t);

// A node: { type, fields: {name: [tokens]}, children: [node] }.
export function parseNodes(tokens) {
  let at = 0;
  function node() {
    let name = null;
    if (tokens[at] === 'DEF') {
      name = tokens[at + 1];
      at += 2;
    }
    const type = tokens[at++];
    if (tokens[at++] !== '{') throw new Error(`'{' expected after ${type}`);
    const result = { type, name, fields: {}, children: [] };
    while (tokens[at] !== '}') {
      if (at >= tokens.length) throw new Error(`${type} is not closed`);
      if (tokens[at] === 'DEF' || tokens[at + 1] === '{') {
        result.children.push(node());
        continue;
      }
      const field = tokens[at++];
      const values = [];
      if (tokens[at] === '[') {
        ++at;
        while (tokens[at] !== ']') values.push(tokens[at++]);
        ++at;
      } else if (isNumber(tokens[at])) {
        while (isNumber(tokens[at])) values.push(tokens[at++]);
      } else {
        values.push(tokens[at++]);
      }
      result.fields[field] = values;
    }
    ++at;
    return result;
  }
  const nodes = [];
  while (at < tokens.length) nodes.push(node());
  return nodes;
}

// One record per Coordinate3 that some set draws from: the counts of the
// sets that use it and the box of its points in world space.
export function vrmlShapes(text, { lod = 'finest' } = {}) {
  const shapes = [];
  function walk(nodes, matrix, coords) {
    let m = matrix.clone();
    let current = coords;
    for (const n of nodes) {
      const f = n.fields;
      switch (n.type) {
        case 'Separator':
          walk(n.children, m, current);
          break;
        case 'LOD':
          // The finest level is what a glTF reader without MSFT_lod shows;
          // a reader that builds no LOD shows none.
          if (lod === 'finest' && n.children.length) walk([n.children[0]], m, current);
          break;
        case 'Translation': {
          const [x, y, z] = f.translation.map(Number);
          m = m.multiply(new THREE.Matrix4().makeTranslation(x, y, z));
          break;
        }
        case 'Rotation': {
          const [x, y, z, a] = f.rotation.map(Number);
          m = m.multiply(new THREE.Matrix4().makeRotationAxis(new THREE.Vector3(x, y, z).normalize(), a));
          break;
        }
        case 'Coordinate3': {
          const p = f.point.map(Number);
          const box = new THREE.Box3();
          for (let i = 0; i + 2 < p.length; i += 3)
            box.expandByPoint(new THREE.Vector3(p[i], p[i + 1], p[i + 2]).applyMatrix4(m));
          // usedBox: the box of the points that some set names.
          const at = (i) => new THREE.Vector3(p[3 * i], p[3 * i + 1], p[3 * i + 2]).applyMatrix4(m);
          current = { box, usedBox: new THREE.Box3(), at, triangles: 0, lines: 0, points: 0, used: false };
          shapes.push(current);
          break;
        }
        case 'IndexedFaceSet': {
          let n3 = 0;
          for (const t of f.coordIndex) if (t !== '-1') current.usedBox.expandByPoint(current.at(Number(t)));
          for (const t of f.coordIndex) {
            if (t === '-1') {
              if (n3 >= 3) current.triangles += n3 - 2;
              n3 = 0;
            } else ++n3;
          }
          current.used = true;
          break;
        }
        case 'IndexedLineSet':
          current.lines += f.coordIndex.filter((t) => t === '-1').length;
          for (const t of f.coordIndex) if (t !== '-1') current.usedBox.expandByPoint(current.at(Number(t)));
          current.used = true;
          break;
        case 'PointSet':
          current.points += Number(f.numPoints[0]);
          for (let i = 0; i < Number(f.numPoints[0]); ++i)
            current.usedBox.expandByPoint(current.at(Number(f.startIndex[0]) + i));
          current.used = true;
          break;
        default:
          break;
      }
    }
  }
  walk(parseNodes(tokenize(text)), new THREE.Matrix4(), null);
  return shapes.filter((s) => s.used);
}

export function sameBox(a, b) {
  const size = Math.max(1, ...a.getSize(new THREE.Vector3()).toArray().map(Math.abs));
  const tolerance = 1e-5 * size + 2e-6;
  const pairs = [
    [a.min, b.min],
    [a.max, b.max],
  ];
  return pairs.every(([p, q]) => ['x', 'y', 'z'].every((k) => Math.abs(p[k] - q[k]) <= tolerance));
}

export const describe = (s) =>
  `${s.triangles} triangles, ${s.lines} lines, ${s.points} points, box ` +
  `(${s.box.min.toArray().map((v) => v.toFixed(6))}) to (${s.box.max.toArray().map((v) => v.toFixed(6))})`;

