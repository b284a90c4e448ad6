// Runs the Khronos glTF validator on GLB files and prints one line per file:
// "<path> <errors> <warnings>", followed by the messages of any error.
// Exits 1 when a file has an error. External images are read from the
// file's own folder. Usage: node gltf_validate.cjs <file.glb>...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(__dirname, 'node_modules', 'gltf-validator'));

async function validate(file) {
  const folder = path.dirname(file);
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        const resolved = path.join(folder, decodeURIComponent(uri));
        fs.readFile(resolved, (error, data) => (error ? reject(error.toString()) : resolve(new Uint8Array(data))));
      }),
  });
  const issues = report.issues;
  console.log(`${file} ${issues.numErrors} ${issues.numWarnings}`);
  for (const message of issues.messages) {
    if (message.severity === 0) console.log(`  ${message.code} ${message.pointer || ''}: ${message.message}`);
  }
  return issues.numErrors;
}

(async () => {
  let errors = 0;
  for (const file of process.argv.slice(2)) errors += await validate(file);
  process.exit(errors > 0 ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(2);
});
