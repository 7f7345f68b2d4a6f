// A project's drawings and model as a cloned, hostile project writes them:
// pcb.svg and schematic.svg carrying a <script>, an onload handler,
// <foreignObject> HTML and a javascript: link, a 3d.glb whose texture is an
// address elsewhere. Every script and load of theirs would call a listener
// of this test; through the PCB and Schematic tabs, the no-script preview, a
// direct open of each drawing (or of the page's own copy of it), the staged
// static viewer, and the viewer's load of the model, it hears nothing, while
// each view still shows its drawing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, waitForPage } from '../helpers/browser.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { FIXTURE, startPageServer } from '../helpers/page_server.mjs';
import { brixel, isolatedEnv, sleep, stopAll, tempDir } from '../helpers/run.mjs';

after(stopAll);

// Records every request it gets as its path.
async function listener() {
  const heard = [];
  const server = http.createServer((req, res) => {
    heard.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/plain' }).end('heard');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { heard, base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// A drawing that, in every way an SVG can run script or load something,
// calls `beacon` (its name and the way appended) and marks its own root
// element (data-ran-<way>), for the documents a test can look into, where
// the browser may refuse the call itself. Its lower half is a javascript: link.
function hostileSvg(beacon, name) {
  const run = (how, root = 'document') => `${root}.documentElement.setAttribute('data-ran-${how}', self.origin);`
    + `fetch('${beacon}/${name}/${how}')`;
  return `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="300"
  viewBox="0 0 400 300" onload="${run('onload')}">
  <rect width="400" height="300" fill="#0a7"/>
  <script>${run('script')}</script>
  <script href="${beacon}/${name}/script-src"/>
  <image href="${beacon}/${name}/image" width="10" height="10"/>
  <foreignObject width="400" height="100"><div xmlns="http://www.w3.org/1999/xhtml">
    <img src="${beacon}/${name}/foreign-img"/><img src="x" onerror="${run('foreign-onerror')}"/>
    <iframe src="javascript:${run('foreign-frame', 'parent.document')}"></iframe></div></foreignObject>
  <a id="link" href="javascript:${run('link')}"><rect id="hit" y="150" width="400" height="150" fill="#07a"/></a>
</svg>`;
}

// What ran in a document the test can look into, and in which origin.
const marks = (page) => page.evaluate(() => document.documentElement.getAttributeNames()
  .filter((n) => n.startsWith('data-ran')).map((n) => `${n} ${document.documentElement.getAttribute(n)}`));

// One triangle whose material's texture is an image at `url`.
function beaconGlb(url) {
  const bin = Buffer.from(new Float32Array([0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 1]).buffer);
  const json = {
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ mesh: 0, name: 'board' }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, material: 0 }] }],
    materials: [{ pbrMetallicRoughness: { baseColorTexture: { index: 0 } } }],
    textures: [{ source: 0 }],
    images: [{ uri: url }],
    buffers: [{ byteLength: bin.length }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }, { buffer: 0, byteOffset: 36, byteLength: 24 }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [10, 10, 0] },
      { bufferView: 1, componentType: 5126, count: 3, type: 'VEC2' },
    ],
  };
  let text = JSON.stringify(json);
  while (text.length % 4) text += ' ';
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(data.length, 0);
    head.writeUInt32LE(type, 4);
    return Buffer.concat([head, data]);
  };
  const body = Buffer.concat([chunk(0x4e4f534a, Buffer.from(text)), chunk(0x004e4942, bin)]);
  const head = Buffer.alloc(12);
  head.write('glTF', 0);
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(12 + body.length, 8);
  return Buffer.concat([head, body]);
}

// Serves a folder as plain files, as a static host would.
async function staticHost(root) {
  const types = { '.html': 'text/html', '.js': 'application/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1) || 'index.html';
    const file = path.join(root, rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

describe('a hostile project\'s drawings and model', { timeout: 600000 }, () => {
  let beacon;
  let server;
  let context;
  let built;
  before(async () => {
    beacon = await listener();
    const project = path.join(tempDir('brixel-hostile-'), 'hostile');
    fs.cpSync(FIXTURE, project, { recursive: true });
    for (const name of ['pcb', 'schematic']) {
      fs.writeFileSync(path.join(project, 'dist/lib/index', `${name}.svg`), hostileSvg(beacon.base, name));
    }
    server = await startPageServer({ fixture: project });
    built = path.join(server.projectDir, 'dist/lib/index');
    context = await launchBrowser();
  });
  after(async () => {
    if (context) await context.close();
    if (server) await server.stop();
    if (beacon) beacon.close();
  });

  // Gives whatever was started time to call, then answers what was heard.
  const heardAfter = async (ms = 1500) => {
    await sleep(ms);
    return beacon.heard.splice(0);
  };

  // Shown, not run: the drawing is an image of the size it declares.
  const drawingShown = (page, selector) => waitForPage(page, (s) => {
    const img = document.querySelector(s);
    return img && img.complete && img.naturalWidth === 400 && img.naturalHeight === 300;
  }, { arg: selector, timeoutMs: 30000 });

  test('the PCB and Schematic tabs show them as images that run nothing; opened on its own, one runs outside the viewer\'s origin', async () => {
    const page = await openPage(context, server.url);
    await waitForBoard(page);
    const sources = {};
    for (const name of ['pcb', 'schematic']) {
      await page.click(`button[data-panel="${name}"]`);
      await drawingShown(page, `#${name}-stage img`);
      const box = await page.locator(`#${name}-stage img`).boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.8); // on the link
      sources[name] = await page.getAttribute(`#${name}-stage img`, 'src');
      assert.match(sources[name], /^data:image\/svg\+xml;base64,/);
    }
    assert.deepEqual(await heardAfter(), []);
    assert.equal(await page.title(), 'brixel');
    // The image opened in a tab of its own: a document of no origin.
    for (const [name, src] of Object.entries(sources)) {
      const copy = await context.newPage();
      await copy.goto(src);
      await copy.click('#hit');
      await sleep(500);
      assert.ok((await marks(copy)).every((m) => m.endsWith(' null')), name);
      await copy.close();
    }
    await heardAfter(500);
    await page.close();
  });

  test('the no-script preview shows them inlined as images, with no token anywhere in it', async () => {
    const page = await openPage(context, `${server.base}/preview?brixel_token=${server.token}`);
    for (const alt of ['3D render', 'PCB', 'Schematic']) {
      await waitForPage(page, (a) => {
        const img = document.querySelector(`img[alt="${a}"]`);
        return img && img.complete && img.naturalWidth > 0;
      }, { arg: alt, timeoutMs: 30000 });
    }
    const sources = await page.$$eval('img', (imgs) => imgs.map((i) => i.getAttribute('src').slice(0, 26)));
    assert.deepEqual(sources, ['data:image/png;base64,iVBO', 'data:image/svg+xml;base64,', 'data:image/svg+xml;base64,']);
    assert.equal(await page.$$eval('object, iframe, embed', (found) => found.length), 0);
    assert.ok(!(await page.content()).includes(server.token));
    for (const alt of ['PCB', 'Schematic']) await page.click(`img[alt="${alt}"]`, { position: { x: 10, y: 5 } });
    assert.deepEqual(await heardAfter(), []);
    await page.close();
  });

  test('opened directly, each drawing is shown and runs nothing, its link included', async () => {
    const page = await context.newPage();
    for (const name of ['pcb', 'schematic']) {
      const reply = await page.goto(`${server.base}/${name}.svg?brixel_token=${server.token}`);
      assert.equal(reply.headers()['x-content-type-options'], 'nosniff');
      assert.equal(await page.$$eval('rect', (r) => r.length), 2);
      await page.click('#hit');
      await sleep(500);
      assert.deepEqual(await marks(page), [], name);
    }
    // The renders still show on their own.
    await page.goto(`${server.base}/3d.png?brixel_token=${server.token}`);
    assert.ok(await page.evaluate(() => document.images.length === 1 && document.images[0].naturalWidth > 0));
    assert.deepEqual(await heardAfter(), []);
    await page.close();
  });

  test('the staged static viewer shows them as images that run nothing', async () => {
    const r = await brixel(['export-wiki', server.projectDir, '--slug', 'hostile', '--no-upload'], { env: isolatedEnv() });
    assert.equal(r.status, 0, r.stderr);
    const staging = r.stdout.match(/^OK: staged bundle at (.*)$/m)[1];
    const host = await staticHost(staging);
    try {
      const page = await openPage(context, `${host.url}?autoplay=off`);
      await waitForBoard(page);
      for (const name of ['pcb', 'schematic']) {
        await page.click(`button[data-panel="${name}"]`);
        await drawingShown(page, `#${name}-stage img`);
        const box = await page.locator(`#${name}-stage img`).boundingBox();
        await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.8);
      }
      assert.deepEqual(await heardAfter(), []);
      await page.close();
    } finally {
      host.close();
    }
  });

  test('the viewer asks for nothing that a model\'s texture address names, and says so without the token', async () => {
    const page = await openPage(context, server.url);
    await waitForBoard(page);
    const tries = () => page.consoleLines.filter((l) => /\[3d\] GLB (loaded|load failed)/.test(l));
    const before = tries().length;
    fs.writeFileSync(path.join(built, '3d.glb'), beaconGlb(`${beacon.base}/glb/texture.png`));
    // The page's model poll notices the new file by its stamp; the texture
    // it may not fetch fails the load, as an unreachable one would.
    for (let i = 0; i < 300 && tries().length === before; i++) await sleep(100);
    const tried = tries().slice(before);
    assert.equal(tried.length, 1, page.consoleLines.slice(-5).join('\n'));
    assert.ok(!tried[0].includes(server.token), tried[0]);
    assert.deepEqual(await heardAfter(), []);
    await page.close();
  });
});
