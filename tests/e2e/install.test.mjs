// `brixel install` into a throwaway HOME: the four documents, the stale
// folders of older versions, and the HOME checks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { brixel, isolatedEnv, stopAll } from '../helpers/run.mjs';

after(stopAll);

const FILES = [
  ['SKILL.md', 'brixel SKILL.md'],
  ['guides/velk-usbc.md', 'velk-usbc guide'],
  ['guides/demo-recording.md', 'demo-recording guide'],
  ['guides/export-wiki.md', 'export-wiki guide'],
];

function expectedLines(home) {
  const target = path.join(home, '.claude', 'skills', 'brixel');
  return FILES.map(([rel, label]) => `OK: installed ${label} to ${path.join(target, rel)}\n`).join('');
}

test('writes the skill and its guides, then rewrites them identically', async () => {
  const env = isolatedEnv();
  const first = await brixel(['install'], { env });
  assert.equal(first.status, 0, first.stderr);
  assert.equal(first.stdout, expectedLines(env.HOME));
  assert.equal(first.stderr, '');

  const target = path.join(env.HOME, '.claude', 'skills', 'brixel');
  const skill = fs.readFileSync(path.join(target, 'SKILL.md'), 'utf8');
  assert.match(skill, /^---\nname: brixel\ndescription: /);
  // The skill an agent reads on every use stays small; the guides hold the detail.
  const size = (rel) => fs.statSync(path.join(target, rel)).size;
  assert.ok(size('SKILL.md') > 1000 && size('SKILL.md') <= 6 * 1024, `SKILL.md is ${size('SKILL.md')} bytes`);
  for (const [rel] of FILES.slice(1)) assert.ok(size(rel) > 5000, rel);
  assert.match(skill, /guides\/demo-recording\.md/);

  const before = FILES.map(([rel]) => fs.readFileSync(path.join(target, rel)));
  const second = await brixel(['install'], { env });
  assert.equal(second.status, 0);
  assert.equal(second.stdout, first.stdout);
  FILES.forEach(([rel], i) => assert.ok(fs.readFileSync(path.join(target, rel)).equals(before[i]), rel));
});

test('removes the skill folders of older versions, once', async () => {
  const env = isolatedEnv();
  const skills = path.join(env.HOME, '.claude', 'skills');
  fs.mkdirSync(path.join(skills, 'velk-tscircuit', 'deep'), { recursive: true });
  fs.writeFileSync(path.join(skills, 'velk-tscircuit', 'deep', 'SKILL.md'), 'old');
  fs.mkdirSync(path.join(skills, 'velk-usbc'));
  fs.mkdirSync(path.join(skills, 'unrelated'));

  const r = await brixel(['install'], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, expectedLines(env.HOME) +
    `OK: removed stale ${path.join(skills, 'velk-tscircuit')} (fork of Pellam's guide; use \`velk/guides/velk-tscircuit-skill.md\`)\n` +
    `OK: removed stale ${path.join(skills, 'velk-usbc')} (moved under \`brixel/guides/velk-usbc.md\`)\n`);
  assert.ok(!fs.existsSync(path.join(skills, 'velk-tscircuit')));
  assert.ok(!fs.existsSync(path.join(skills, 'velk-usbc')));
  assert.ok(fs.existsSync(path.join(skills, 'unrelated')));

  const again = await brixel(['install'], { env });
  assert.equal(again.stdout, expectedLines(env.HOME));
});

test('without HOME nothing is written', async () => {
  const env = isolatedEnv();
  const { HOME, ...withoutHome } = env;
  const r = await brixel(['install'], { env: withoutHome, cwd: env.TMPDIR });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, 'Error: environment variable not found\n');
  assert.deepEqual(fs.readdirSync(env.TMPDIR), []);
  assert.ok(!fs.existsSync(path.join(HOME, '.claude')));
});

test('a home that cannot hold the folder or a file fails naming it, with the system text', async () => {
  const env = isolatedEnv();
  fs.writeFileSync(path.join(env.HOME, '.claude'), 'not a folder');
  let r = await brixel(['install'], { env });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, `Error: creating folder ${env.HOME}/.claude/skills/brixel\n\n` +
    'Caused by:\n    Not a directory (os error 20)\n');

  // HOME itself a file.
  const file = path.join(env.HOME, '.claude');
  r = await brixel(['install'], { env: { ...env, HOME: file } });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, `Error: creating folder ${file}/.claude/skills/brixel\n\n` +
    'Caused by:\n    Not a directory (os error 20)\n');

  const blocked = isolatedEnv();
  fs.mkdirSync(path.join(blocked.HOME, '.claude/skills/brixel/SKILL.md'), { recursive: true });
  r = await brixel(['install'], { env: blocked });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, `Error: writing ${blocked.HOME}/.claude/skills/brixel/SKILL.md\n\n` +
    'Caused by:\n    Is a directory (os error 21)\n');
});
