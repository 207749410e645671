// Resizes every JPEG of a folder with sharp, WORKERS files at a time: the
// peer of pixvane-batch in bench/run.sh.
//
//   node batch.js WORKERS WIDTH QUALITY SOURCE_DIR OUT_DIR [mozjpeg]
//
// JPEG and PNG sources; "mozjpeg" asks for sharp's mozjpeg settings
// (trellis quantisation, its own quantisation tables).
'use strict';
const fs = require('fs');
const path = require('path');
const sharp = require('sharp');

const [workers, width, quality] = process.argv.slice(2, 5).map(Number);
const [sourceDir, outDir, preset] = process.argv.slice(5, 8);
const mozjpeg = preset === 'mozjpeg';
if (!(workers > 0 && width > 0 && quality > 0) || !sourceDir || !outDir) {
    console.error('usage: node batch.js WORKERS WIDTH QUALITY SOURCE_DIR OUT_DIR');
    process.exit(2);
}
// As many libvips threads per image as pixvane-batch uses, and as many
// images in flight as workers: each worker is one pipeline.
sharp.concurrency(1);

const files = fs.readdirSync(sourceDir).filter((f) => /\.(jpe?g|png)$/i.test(f)).sort();
let next = 0;
let failed = 0;

async function worker() {
    while (next < files.length) {
        const name = files[next++];
        try {
            await sharp(path.join(sourceDir, name))
                .resize({ width })
                .jpeg({ quality, mozjpeg })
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
