// Packs flat islands with xatlas (the npm package's WebAssembly build) and
// reports how well it covers its atlas. Usage:
//   node xatlas_pack_oracle.cjs <input>
// Input, little-endian: u32 island count, then per island u32 point count
// n, u32 triangle count t, n * 2 f32 UVs and t * 3 u32 point indices.
// Output on stdout: one JSON line {coverage, islands, placed}, where
// coverage is the islands' area over the square that holds the atlas (the
// atlas scaled to fit a square tile, as our packers fill one) and placed
// counts the islands whose every point landed inside the atlas.
//
// The package is built for browsers: it looks for `window` and `document`
// and fetches its .wasm unless given the bytes, so both are stubbed here.
// Its binding packs only through xatlas::Generate, so each island goes in
// as a flat mesh (z = 0); a flat, connected mesh becomes one planar chart
// that keeps its shape.
'use strict';
const fs = require('fs');
const path = require('path');

const dist = path.join(__dirname, 'node_modules', 'xatlas-web', 'dist');
global.window = {};
global.document = { currentScript: { src: '' } };
const factory = require(path.join(dist, 'xatlas-web.js'));

function readIslands(bytes) {
  let at = 0;
  const u32 = () => { const v = bytes.readUInt32LE(at); at += 4; return v; };
  const f32 = () => { const v = bytes.readFloatLE(at); at += 4; return v; };
  const islands = [];
  for (let count = u32(); count > 0; --count) {
    const n = u32(), t = u32();
    const uvs = new Float32Array(2 * n), indices = new Uint32Array(3 * t);
    for (let k = 0; k < 2 * n; ++k) uvs[k] = f32();
    for (let k = 0; k < 3 * t; ++k) indices[k] = u32();
    islands.push({ uvs, indices });
  }
  return islands;
}

function triangleArea(p, a, b, c) {
  return Math.abs((p[2 * b] - p[2 * a]) * (p[2 * c + 1] - p[2 * a + 1]) -
                  (p[2 * b + 1] - p[2 * a + 1]) * (p[2 * c] - p[2 * a])) / 2;
}

// The lengths of the rows of the linear map from an island's own UVs to
// the atlas UVs, taken on its largest triangle: s / width and s / height
// for the atlas's texel scale s, so their ratio is the atlas's aspect.
function rowScales(island, out) {
  let best = -1, bestArea = 0;
  for (let f = 0; f < island.indices.length / 3; ++f) {
    const [a, b, c] = island.indices.subarray(3 * f, 3 * f + 3);
    const area = triangleArea(island.uvs, a, b, c);
    if (area > bestArea) { bestArea = area; best = f; }
  }
  if (best < 0) return null;
  const [a, b, c] = island.indices.subarray(3 * best, 3 * best + 3);
  const p = island.uvs;
  const e = [p[2 * b] - p[2 * a], p[2 * b + 1] - p[2 * a + 1], p[2 * c] - p[2 * a], p[2 * c + 1] - p[2 * a + 1]];
  const g = [out(b, 0) - out(a, 0), out(b, 1) - out(a, 1), out(c, 0) - out(a, 0), out(c, 1) - out(a, 1)];
  const det = e[0] * e[3] - e[2] * e[1];
  // A = G E^-1 with E = [e1 e2] and G = [g1 g2] as columns.
  const inv = [e[3] / det, -e[1] / det, -e[2] / det, e[0] / det];
  const row = (k) => [g[k] * inv[0] + g[2 + k] * inv[1], g[k] * inv[2] + g[2 + k] * inv[3]];
  return [Math.hypot(...row(0)), Math.hypot(...row(1))];
}

async function main() {
  const islands = readIslands(fs.readFileSync(process.argv[2]));
  const M = await factory({ wasmBinary: fs.readFileSync(path.join(dist, 'xatlas-web.wasm')), print: () => {} }).ready;
  // xatlas drops faces below its area epsilon as degenerate: one scale for
  // all islands, so that the mean island area is 1, keeps small islands
  // whole without changing the layout problem.
  let total = 0;
  for (const island of islands) {
    for (let f = 0; f < island.indices.length / 3; ++f) {
      total += triangleArea(island.uvs, island.indices[3 * f], island.indices[3 * f + 1], island.indices[3 * f + 2]);
    }
  }
  const unit = Math.sqrt(islands.length / total);
  M.createAtlas();
  const meshes = islands.map((island) => {
    const n = island.uvs.length / 2;
    if (n > 65535) throw new Error('an island of more than 65535 points: the binding takes 16-bit indices');
    const info = M.createMesh(n, island.indices.length, false, false);
    const positions = new Float32Array(3 * n);
    for (let k = 0; k < n; ++k) positions.set([island.uvs[2 * k] * unit, island.uvs[2 * k + 1] * unit, 0], 3 * k);
    M.HEAPF32.set(positions, info.positionOffset / 4);
    M.HEAPU16.set(Uint16Array.from(island.indices), info.indexOffset / 2);
    M.addMesh();
    return info.meshId;
  });
  M.generateAtlas();
  let area = 0, placed = 0;
  const aspects = [];
  islands.forEach((island, i) => {
    const data = M.getMeshData(meshes[i]);
    const uv = M.HEAPF32.subarray(data.uvOffset / 4, data.uvOffset / 4 + 2 * data.newVertexCount);
    const index = M.HEAPU32.subarray(data.indexOffset / 4, data.indexOffset / 4 + data.newIndexCount);
    if (data.newIndexCount !== island.indices.length) return;
    let inside = true;
    for (let k = 0; k < uv.length; ++k) inside = inside && Number.isFinite(uv[k]) && uv[k] >= 0 && uv[k] <= 1;
    if (!inside) return;
    ++placed;
    for (let f = 0; f < index.length / 3; ++f) area += triangleArea(uv, index[3 * f], index[3 * f + 1], index[3 * f + 2]);
    // Output corners keep the input's order, so output vertex index[k]
    // stands where input point island.indices[k] stood.
    const where = new Map();
    for (let k = 0; k < index.length; ++k) where.set(island.indices[k], index[k]);
    const scales = rowScales(island, (v, axis) => uv[2 * where.get(v) + axis]);
    if (scales) aspects.push(scales[1] / scales[0]);
  });
  M.destroyAtlas();
  aspects.sort((a, b) => a - b);
  const aspect = aspects.length ? aspects[aspects.length >> 1] : 1;  // atlas width / height
  const coverage = area * Math.min(aspect, 1 / aspect);
  process.stdout.write(JSON.stringify({ coverage, islands: islands.length, placed }) + '\n');
}

main().catch((e) => { process.stderr.write(String(e) + '\n'); process.exit(1); });
