// Encodes every PNG of a folder as JPEG with sharp at each quality given,
// one file at a time on one libvips thread: the mozjpeg peer of bench/run.sh's
// jpeg task.
//
//   node encode.js SOURCE_DIR OUT_DIR QUALITY[,QUALITY...] [mozjpeg|raw]
//
// Writes OUT_DIR/q<QUALITY>/<name>.jpg; 4:2:0 chroma (sharp's default).
// "raw" writes the decoded pixels instead (the cost of everything but the
// encoder).
'use strict';
const fs = require('fs');
const path = require('path');
const sharp = require('sharp');

const [sourceDir, outDir, qualities, preset] = process.argv.slice(2, 6);
if (!sourceDir || !outDir || !qualities) {
    console.error('usage: node encode.js SOURCE_DIR OUT_DIR QUALITY[,QUALITY...] [mozjpeg]');
    process.exit(2);
}
sharp.concurrency(1);
sharp.cache(false);
const files = fs.readdirSync(sourceDir).filter((f) => /\.png$/i.test(f)).sort();

(async () => {
    for (const q of qualities.split(',').map(Number)) {
        const dir = path.join(outDir, `q${q}`);
        fs.mkdirSync(dir, { recursive: true });
        for (const name of files) {
            const image = sharp(path.join(sourceDir, name));
            if (preset === 'raw')
                await image.raw().toFile(path.join(dir, name.replace(/\.png$/i, '.raw')));
            else
                await image.jpeg({ quality: q, mozjpeg: preset === 'mozjpeg' })
                    .toFile(path.join(dir, name.replace(/\.png$/i, '.jpg')));
        }
    }
})().catch((e) => {
    console.error(e.message);
    process.exitCode = 1;
});
