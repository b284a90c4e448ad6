// Runs the reference MikkTSpace (the npm package's WebAssembly build) on a
// triangle soup. Usage: node mikktspace_oracle.cjs <input> <output>
// Input: little-endian u32 corner count n, then n * 3 f32 positions, n * 3
// f32 normals and n * 2 f32 UVs. Output: n * 4 f32 tangents (x, y, z, w).
'use strict';
const fs = require('fs');
const path = require('path');
const { generateTangents } = require(path.join(__dirname, 'node_modules', 'mikktspace'));

const [input, output] = process.argv.slice(2);
const bytes = fs.readFileSync(input);
const n = bytes.readUInt32LE(0);
const floats = new Float32Array(bytes.buffer.slice(bytes.byteOffset + 4, bytes.byteOffset + 4 + n * 8 * 4));
const positions = floats.slice(0, n * 3);
const normals = floats.slice(n * 3, n * 6);
const uvs = floats.slice(n * 6, n * 8);
const tangents = generateTangents(positions, normals, uvs);
fs.writeFileSync(output, Buffer.from(tangents.buffer, tangents.byteOffset, tangents.byteLength));
