// ---- The component map ---------------------------------------------------------------
// Component name -> { name, kind, meshes, promoted, ... }: cleared and refilled
// by the component model after every model load. The map is the contract's
// script-level `componentMap`, which snippets reach by bare name and which is
// no window property; the page's modules reach it through here.

export function getComponentMap() {
  return componentMap;
}
