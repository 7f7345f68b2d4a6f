#!/usr/bin/env bun
// rebake-glb.mjs: re-bakes a tscircuit board as GLB with a sharper board texture.
// tsci build always bakes the board surface at 1024 px; this runs tscircuit's own
// converter again at the resolution brixel picked for the board's size.
//
// Usage: bun rebake-glb.mjs <circuit.json> <output.glb> <resolution>
// brixel writes this file into the project as .brixel-rebake.mjs so that bun
// resolves circuit-json-to-gltf from the project's own node_modules.
import { readFileSync, writeFileSync } from "node:fs";

const [circuitPath, outputPath, resolutionArg] = process.argv.slice(2);
if (!circuitPath || !outputPath || !resolutionArg) {
  console.error("usage: rebake-glb.mjs <circuit.json> <output.glb> <resolution>");
  process.exit(2);
}

const resolution = parseInt(resolutionArg, 10);
if (!Number.isFinite(resolution) || resolution < 64 || resolution > 16384) {
  console.error(`bad resolution: ${resolutionArg} (must be 64..16384)`);
  process.exit(2);
}

const circuit = JSON.parse(readFileSync(circuitPath, "utf8"));
const started = Date.now();
const { convertCircuitJsonToGltf } = await import("circuit-json-to-gltf");
const result = await convertCircuitJsonToGltf(circuit, {
  format: "glb",
  boardTextureResolution: resolution,
});
const bytes = result instanceof ArrayBuffer ? new Uint8Array(result) : result;
writeFileSync(outputPath, bytes);
console.error(
  `rebake-glb: ${resolution}x${resolution} -> ${outputPath} (${bytes.byteLength} bytes, ${Date.now() - started}ms)`,
);
