// Charts a triangle mesh with xatlas at its default options (the npm
// package's WebAssembly build, the one tests/oracles installs) and prints
// which output vertex each input corner became. Usage:
//   node xatlas_cut.cjs <input>
// Input, little-endian: u32 vertex count v, u32 triangle count t, v * 3 f32
// positions and t * 3 u32 vertex indices. Output on stdout: one JSON line
// {vertices, corners}, corners[3 * f + k] being the output vertex of
// triangle f's corner k; two triangles that meet at an edge with other
// output vertices on its ends are cut apart there.
//
// The package is built for browsers: `window` and `document` are stubbed
// and the .wasm is handed over as bytes, as tests/oracles/xatlas_pack_oracle.cjs does.
'use strict';
const fs = require('fs');
const path = require('path');

const dist = path.join(__dirname, '..', '..', '..', 'tests', 'oracles', 'node_modules', 'xatlas-web', 'dist');
global.window = {};
global.document = { currentScript: { src: '' } };
const factory = require(path.join(dist, 'xatlas-web.js'));

async function main() {
  const bytes = fs.readFileSync(process.argv[2]);
  const v = bytes.readUInt32LE(0), t = bytes.readUInt32LE(4);
  const positions = new Float32Array(bytes.buffer.slice(bytes.byteOffset + 8, bytes.byteOffset + 8 + 12 * v));
  const indices = new Uint32Array(bytes.buffer.slice(bytes.byteOffset + 8 + 12 * v, bytes.byteOffset + 8 + 12 * v + 12 * t));
  if (v > 65535) throw new Error('more than 65535 vertices: the binding takes 16-bit indices');
  const M = await factory({ wasmBinary: fs.readFileSync(path.join(dist, 'xatlas-web.wasm')), print: () => {} }).ready;
  M.createAtlas();
  const info = M.createMesh(v, 3 * t, false, false);
  M.HEAPF32.set(positions, info.positionOffset / 4);
  M.HEAPU16.set(Uint16Array.from(indices), info.indexOffset / 2);
  M.addMesh();
  M.generateAtlas();
  const data = M.getMeshData(info.meshId);
  if (data.newIndexCount !== 3 * t) throw new Error(`xatlas gave ${data.newIndexCount} corners for ${3 * t}`);
  const corners = Array.from(M.HEAPU32.subarray(data.indexOffset / 4, data.indexOffset / 4 + 3 * t));
  M.destroyAtlas();
  process.stdout.write(JSON.stringify({ vertices: data.newVertexCount, corners }) + '\n');
}

main().catch((e) => { process.stderr.write(String(e) + '\n'); process.exit(1); });
