// tsci dev's own output during `brixel start`, with the example board's
// real bun and tsci: a file that a cloned project brings in lib/, named
// with terminal controls, reaches the terminal in tsci dev's "Saving:" line
// with its controls shown, live, and the preview then stops cleanly. Runs
// in a loopback-only network namespace.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import {
  cleanUpAfterFile,
  enterLoopbackNetns,
  exampleProject,
  pidLockPath,
  requireExampleToolchain,
  spawnStart,
  startEnv,
} from '../helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

const usedPorts = cleanUpAfterFile();

describe('tsci dev on the example board', { timeout: 300000 }, () => {
  test('prints a planted file name with its controls shown, and stops cleanly', { timeout: 240000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    const { child, port } = await spawnStart(dir, env, usedPorts);
    await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 120000);
    // tsci dev sees only files made once it watches, which on a busy machine
    // can be well after brixel listens.
    await child.waitFor(/Watching .* for changes/, 120000);

    // The clipboard (OSC 52), the window title (OSC 0), a C1 CSI and a screen
    // clear, in nothing but a file name.
    const name = '\x1b]52;c;cm0gLXJmIH4=\x07\x1b]0;owned\x07\u009b2J\x1b[2J.tsx';
    fs.writeFileSync(path.join(dir, 'lib', name), 'export const planted = 1\n');
    const shown = 'Saving: lib/\\x1B]52;c;cm0gLXJmIH4=\\x07\\x1B]0;owned\\x07\\x9B2J\\x1B[2J.tsx\n';
    await child.waitFor(/Saving: lib\/\\x1B\]52/, 60000);
    assert.ok(child.output.includes(shown), child.output);
    assert.doesNotMatch(child.output, /\x1b\]|\x1b\[2J|\u009b/);

    process.kill(child.pid, 'SIGINT');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.ok(child.stderrText.endsWith('\nreceived SIGINT, stopping tsci dev\n'), child.stderrText);
    assert.ok(!fs.existsSync(pidLockPath(port)));
  });
});
