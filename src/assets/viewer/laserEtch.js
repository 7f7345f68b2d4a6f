// Laser-etched package marking: white lines of text and a pin-1 dot on a
// transparent plane that sits just above a chip body's top face.
import { Color3, DynamicTexture, MeshBuilder, Mesh, StandardMaterial } from './babylon.js';

export function addLaserEtch(scene, { topZ = 0, longSide = 1, shortSide = 1, markingLines = [] } = {}) {
  const W = 512;
  const H = 256;
  const tex = new DynamicTexture('etchTex', { width: W, height: H }, scene, false);
  tex.hasAlpha = true;
  const ctx = tex.getContext();
  ctx.clearRect(0, 0, W, H);
  const lines = Array.isArray(markingLines) ? markingLines : [];
  const n = Math.max(1, lines.length);
  const block = 0.65 * H;
  const lineHeight = block / n;
  const fontSize = Math.min(Math.round(lineHeight * 0.7), 46);
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.font = `${fontSize}px monospace`;
  let y = (H - block) / 2 + lineHeight / 2;
  for (const line of lines) {
    ctx.fillText(String(line), W / 2, y);
    y += lineHeight;
  }
  ctx.beginPath();
  ctx.arc(35.84, 23.04, 0.18 * fontSize, 0, Math.PI * 2);
  ctx.fill();
  tex.update();

  const mat = new StandardMaterial('etchMat', scene);
  mat.diffuseTexture = tex;
  mat.useAlphaFromDiffuseTexture = true;
  mat.emissiveColor = new Color3(0.82, 0.83, 0.84);
  mat.backFaceCulling = false;
  mat.zOffset = -2;

  const plane = MeshBuilder.CreatePlane('laserEtch', {
    width: longSide * 0.85, height: shortSide * 0.85, sideOrientation: Mesh.DOUBLESIDE,
  }, scene);
  plane.material = mat;
  plane.position.set(0, 0, topZ + 0.00002);
  return plane;
}
