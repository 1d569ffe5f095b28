// Decodes every point of a LAZ file with the WebAssembly decoder of the npm package laz-perf and
// reports its speed; the LAZ benchmark (tools/bench_laz.sh) runs it beside `halvane info`.
// Usage: node laz_perf_decode.mjs FILE.laz [RUNS]
// Each run opens the file anew (held in the WebAssembly heap) and decodes all its points into one
// buffer; the file's reading and the module's start are not timed. The last line reads
// "best: POINTS points, SECONDS s, RATE points/s".
import { createLazPerf } from 'laz-perf';
import { readFileSync } from 'fs';

const [path, runsText] = process.argv.slice(2);
if (!path) {
  console.error('usage: node laz_perf_decode.mjs FILE.laz [RUNS]');
  process.exit(2);
}
const runs = Math.max(1, Number(runsText || 3));
const file = readFileSync(path);
const LazPerf = await createLazPerf();
const filePointer = LazPerf._malloc(file.length);
LazPerf.HEAPU8.set(file, filePointer);

let best = Infinity;
let points = 0;
for (let run = 0; run < runs; ++run) {
  const started = process.hrtime.bigint();
  const reader = new LazPerf.LASZip();
  reader.open(filePointer, file.length);
  points = reader.getCount();
  const length = reader.getPointLength();
  const records = LazPerf._malloc(points * length);
  for (let i = 0; i < points; ++i) reader.getPoint(records + i * length);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  LazPerf._free(records);
  reader.delete();
  best = Math.min(best, seconds);
}
LazPerf._free(filePointer);
console.log(`best: ${points} points, ${best.toFixed(6)} s, ${(points / best).toFixed(0)} points/s`);
