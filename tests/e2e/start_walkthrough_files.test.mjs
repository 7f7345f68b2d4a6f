// `start`'s walkthrough check on the example board's real tsci dev, against
// what a hostile project can commit: walkthrough.json as a link out of the
// project (to a file, or dangling), and a FIFO, a /dev/zero link or a folder
// as walkthrough.json or circuit.json. start must serve every time, write
// nothing outside the project, and read none of the special files. Runs in a
// loopback-only network namespace.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { tempDir } from '../helpers/run.mjs';
import {
  cleanUpAfterFile,
  copyExampleBuild,
  enterLoopbackNetns,
  exampleProject,
  requireExampleToolchain,
  spawnStart,
  startEnv,
} from '../helpers/start.mjs';
import { SPECIAL_FILES, plantSpecial } from '../helpers/special_files.mjs';

enterLoopbackNetns(import.meta.url);

const usedPorts = cleanUpAfterFile();

const LISTENING = /brixel listening on http:\/\/127\.0\.0\.1:\d+\n/;
const CIRCUIT = 'dist/lib/index/circuit.json';
const HINT = 'Hint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n';
// Resident memory a preview may reach here; reading /dev/zero whole goes far past it.
const RSS_CAP_KB = 256 * 1024;

function peakRssKb(pid) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(line.split(/\s+/)[1]);
}

// On a machine this busy tsci dev can miss start's one last 800 ms probe,
// and start gives up as it should; that is not what these cases check, so
// such a start is tried once more.
const MISSED_PROBE = 'tsci dev did not become reachable after spawn';

async function startWith(prepare) {
  try {
    return await startOnce(prepare);
  } catch (e) {
    if (!String(e.message).includes(MISSED_PROBE)) throw e;
    console.log(`# ${MISSED_PROBE}; starting again`);
    return startOnce(prepare);
  }
}

// A built copy of the example board, started; `prepare` changes it first.
// Answers the output once the server listens, after stopping it.
async function startOnce(prepare) {
  requireExampleToolchain();
  const env = startEnv();
  const dir = exampleProject(env);
  copyExampleBuild(dir);
  prepare(dir);
  const { child } = await spawnStart(dir, env, usedPorts);
  // A read that hangs fails here rather than stalling the suite; a start
  // that ends fails at once, with its output.
  let listening = false;
  const ended = child.exited.then((how) => {
    if (!listening) throw new Error(`start ended ${JSON.stringify(how)}:\n${child.output}`);
  });
  try {
    await Promise.race([child.waitFor(LISTENING, 120000).then(() => { listening = true; }), ended]);
  } catch (e) {
    // Ctrl-C, so that start stops its tsci dev (which leads a session of its own).
    if (child.exitCode === null) process.kill(child.pid, 'SIGINT');
    throw e;
  }
  const rss = peakRssKb(child.pid);
  process.kill(child.pid, 'SIGINT');
  assert.deepEqual(await child.exited, { code: 0, signal: null });
  assert.ok(rss < RSS_CAP_KB, `peak resident memory ${rss} kB`);
  return { dir, out: child.stdoutText, err: child.stderrText, w: path.join(dir, 'walkthrough.json') };
}

function assertRegenerated(run) {
  assert.ok(run.err.includes(`[walkthrough] auto-regenerating ${run.w}: walkthrough.json missing\n`), run.err);
  assert.ok(run.out.includes(`OK: wrote 8 step(s) for 'soic-blinker' to ${run.w}\n`), run.out);
  assert.ok(fs.lstatSync(run.w).isFile(), 'a regular file in the link\'s place');
  assert.equal(JSON.parse(fs.readFileSync(run.w, 'utf8'))._meta.project_name, 'soic-blinker');
}

describe('start with hostile walkthrough and board files', { timeout: 1200000 }, () => {
  const outside = tempDir('brixel-outside-');

  test('walkthrough.json linked to an outside file: the file is unchanged', { timeout: 300000 }, async () => {
    const victim = path.join(outside, 'victim.json');
    fs.writeFileSync(victim, 'precious');
    const run = await startWith((dir) => fs.symlinkSync(victim, path.join(dir, 'walkthrough.json')));
    assertRegenerated(run);
    assert.equal(fs.readFileSync(victim, 'utf8'), 'precious');
  });

  test('walkthrough.json as a dangling link: its target is not created', { timeout: 300000 }, async () => {
    const target = path.join(outside, 'created.json');
    const run = await startWith((dir) => fs.symlinkSync(target, path.join(dir, 'walkthrough.json')));
    assertRegenerated(run);
    assert.ok(!fs.existsSync(target));
  });

  for (const [what, plant] of SPECIAL_FILES) {
    test(`walkthrough.json as ${what}`, { timeout: 300000 }, async () => {
      const run = await startWith((dir) => plantSpecial(plant, path.join(dir, 'walkthrough.json')));
      if (what === 'a folder') {
        assert.ok(run.err.includes(`[walkthrough] auto-regenerating ${run.w}: walkthrough.json missing\n`
          + `[walkthrough] auto-regen failed: replacing ${run.w}: Is a directory (os error 21)\n`), run.err);
        assert.ok(fs.statSync(run.w).isDirectory());
      } else {
        assertRegenerated(run);
      }
    });

    test(`circuit.json as ${what}`, { timeout: 300000 }, async () => {
      const run = await startWith((dir) => plantSpecial(plant, path.join(dir, CIRCUIT)));
      const file = path.join(run.dir, CIRCUIT);
      assert.ok(run.err.includes(`[walkthrough] auto-regenerating ${run.w}: walkthrough.json missing\n`
        + `ERROR: could not read ${file}: not a regular file\n${HINT}`
        + '[walkthrough] auto-regen failed: missing circuit.json\n'), run.err);
      assert.ok(!fs.existsSync(run.w));
    });
  }
});
