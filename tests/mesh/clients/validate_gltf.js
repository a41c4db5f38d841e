// Runs the Khronos glTF validator on each file given and prints its counts;
// exits with 1 when any file has an error or a warning.
//   NODE_PATH=<folder of node_modules> node validate_gltf.js FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function main(files) {
  let failed = false;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 0,
    });
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints`);
    // Errors and warnings are shown; infos (such as texture coordinates that
    // no texture uses yet) are only counted.
    for (const m of issues.messages.filter((m) => m.severity <= 1).slice(0, 20)) {
      console.log(`  ${['error', 'warning', 'info', 'hint'][m.severity]} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if (issues.numErrors > 0 || issues.numWarnings > 0) failed = true;
  }
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (e) => {
  console.error(`validator failed: ${e}`);
  process.exit(1);
});
