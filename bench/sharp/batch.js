// Resizes every JPEG of a folder with sharp, WORKERS files at a time: the
// peer of pixvane-batch in bench/run.sh.
//
//   node batch.js WORKERS WIDTH QUALITY SOURCE_DIR OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const sharp = require('sharp');

const [workers, width, quality] = process.argv.slice(2, 5).map(Number);
const [sourceDir, outDir] = process.argv.slice(5, 7);
if (!(workers > 0 && width > 0 && quality > 0) || !sourceDir || !outDir) {
    console.error('usage: node batch.js WORKERS WIDTH QUALITY SOURCE_DIR OUT_DIR');
    process.exit(2);
}
// As many libvips threads per image as pixvane-batch uses, and as many
// images in flight as workers: each worker is one pipeline.
sharp.concurrency(1);

const files = fs.readdirSync(sourceDir).filter((f) => /\.jpe?g$/i.test(f)).sort();
let next = 0;
let failed = 0;

async function worker() {
    while (next < files.length) {
        const name = files[next++];
        try {
            await sharp(path.join(sourceDir, name))
                .resize({ width })
                .jpeg({ quality })
                .toFile(path.join(outDir, name.replace(/\.[^.]*$/, '.jpg')));
        } catch (e) {
            failed++;
            console.error(`${name}: ${e.message}`);
        }
    }
}

Promise.all(Array.from({ length: workers }, worker)).then(() => {
    process.exitCode = failed ? 1 : 0;
});
