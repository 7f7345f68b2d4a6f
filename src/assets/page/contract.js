// ---- The page's contract ----------------------------------------------------------------
// Every name that code outside the page's modules reaches by bare name or on
// window: the command-line snippets (eval, measure, inspect, highlight, net,
// toggle-group, toggle-component), the static export's start-up script, the
// skill guides' recipes and the page's tests. One row a name, read by the
// build (the page's classic script, what api.js puts on window, and the names
// the program's unit test holds its snippets to), ESLint (the modules'
// globals) and the contract test; a new name is one new row.
//
// kind:
//   script    declared by the page's classic script, ahead of the bundled
//             modules, as `<declare> <name> = <value>`: a script-level name,
//             no window property, that evaluated code reaches by bare name.
//             Only its owner module uses the name.
//   value     kept by its owner module, which puts an accessor for it on
//             window (publishValue); the other modules call the owner.
//   function  an export of its owner module (named `from` when that differs
//   object    from the row's name) that api.js puts on window, in table order.
// owner: the module that keeps the name, its path under page/.

export const CONTRACT = [
  // Script-level state shared with the modules.
  { name: 'componentMap', kind: 'script', owner: 'core/component-map.js', declare: 'const', value: 'new Map()', what: 'component name -> { name, kind, meshes, promoted, ... }, refilled per model load' },
  { name: '_traceNets', kind: 'script', owner: 'nets/mode.js', declare: 'let', value: '[]', what: 'nets of the Nets x-ray mode: { id, name, named (by the design), group, portRefs, pcbTraceIds, pads }' },
  { name: '_traceMeshes', kind: 'script', owner: 'nets/mode.js', declare: 'let', value: 'new Map()', what: 'net id -> copper meshes of that net, while the Nets panel is open' },
  { name: 'GLB_URL_PREFIX', kind: 'script', owner: 'viewer/host.js', declare: 'const', value: "'glb?t='", what: "the model's address before its stamp: the static export rewrites this text, quotes included" },
  // Values kept by their owner modules, each put on window by its owner (core/window-values.js).
  { name: 'viewer', kind: 'value', owner: 'core/scene.js', what: 'the Velk3DViewer instance, once the library loaded' },
  { name: 'pcbFeatures', kind: 'value', owner: 'tools/feature-table.js', what: 'the feature table of measure and inspect, after each model load' },
  { name: 'WALKTHROUGH', kind: 'value', owner: 'walkthrough/steps.js', what: "walkthrough steps: the project's walkthrough.json, empty until they load" },
  { name: '_wtActive', kind: 'value', owner: 'core/walkthrough-flag.js', what: 'whether the walkthrough player runs' },
  { name: '_glowLayer', kind: 'value', owner: 'viewer/scene-layers.js', what: 'the glow layer of highlights and the Nets x-ray, made on first highlight' },
  { name: '_highlightLayer', kind: 'value', owner: 'viewer/scene-layers.js', what: 'the highlight layer of the halo, made on first highlight' },
  { name: '_fitAnimation', kind: 'value', owner: 'components/highlight.js', what: 'the running camera fit of a highlight, { stop() }, or null' },
  { name: 'activeTool', kind: 'value', owner: 'tools/canvas-tools.js', what: 'the canvas tool that owns hover and clicks: null, "measure" or "inspect"' },
  { name: 'measureFilter', kind: 'value', owner: 'tools/measure/state.js', what: 'what a Measure click picks: "smart", "point", "edge" or "body"' },
  { name: 'measurePrecision', kind: 'value', owner: 'tools/measure/state.js', what: 'decimals of every length Measure shows' },
  { name: 'measureSecondary', kind: 'value', owner: 'tools/measure/state.js', what: 'Measure\'s second unit: "none", "in" or "mil"' },
  { name: 'inspectCardPinned', kind: 'value', owner: 'tools/inspect.js', what: "whether Inspect's card stays when the pointer leaves" },
  { name: 'tourInterval', kind: 'value', owner: 'page-commands.js', what: "the tour's 50-ms interval, null when no tour runs" },
  { name: '_fetchFailures', kind: 'value', owner: 'core/bridge.js', what: '"<url>: <message>" of every bridged request that threw, from the first one' },
  { name: '_mapSx', kind: 'value', owner: 'core/board-frame.js', what: 'board millimetres to world X (sign and scale), after each model load' },
  { name: '_mapSy', kind: 'value', owner: 'core/board-frame.js', what: 'board millimetres to world Y' },
  { name: '_boardTopZ', kind: 'value', owner: 'core/board-frame.js', what: "world Z of the board's top surface" },
  { name: '_boardBottomZ', kind: 'value', owner: 'core/board-frame.js', what: "world Z of the board's bottom surface" },
  { name: '_boardDiag', kind: 'value', owner: 'core/board-frame.js', what: "the board's diagonal in world units" },
  { name: '_pcbLoaded', kind: 'value', owner: 'viewer/host.js', what: 'whether the PCB tab shows the current build' },
  { name: '_schematicLoaded', kind: 'value', owner: 'viewer/host.js', what: 'whether the Schematic tab shows the current build' },
  { name: '_selectedComponent', kind: 'value', owner: 'components/selection.js', what: 'the component last clicked on the canvas' },
  { name: '_inspectIndex', kind: 'value', owner: 'tools/feature-table.js', what: "circuit.json's lookup maps that Inspect's cards read" },
  { name: '_cableFixtures', kind: 'value', owner: 'components/cable-fixture.js', what: 'connector name -> its cable-plug fixture mesh' },
  { name: '_bakedTexRes', kind: 'value', owner: 'viewer/host.js', what: 'width in pixels of the largest baked board texture, after each model load; null when none' },
  // The window API of the snippets: each answers a plain object and never throws.
  { name: 'measureBetween', kind: 'function', owner: 'tools/measure/tool.js', what: '(nameA, nameB) -> { ok, from, to, distance_mm } or { error }' },
  { name: 'inspectFeature', kind: 'function', owner: 'tools/inspect.js', what: '(name or "board") -> { ok, kind, title } or { error }; pins the card' },
  { name: 'inspectClear', kind: 'function', owner: 'tools/inspect.js', what: '() -> { ok }: unpins and hides the card' },
  { name: 'highlightGroup', kind: 'function', owner: 'components/highlight.js', what: '(kind) -> { ok, kind, count, names }: the halo on every component of a kind' },
  { name: 'highlightGroupWithFit', kind: 'function', owner: 'components/highlight.js', what: '(kind) -> as highlightGroup, and flies the camera to them' },
  { name: 'clearHighlight', kind: 'function', owner: 'components/highlight.js', what: '() -> { ok }' },
  { name: 'toggleGroup', kind: 'function', owner: 'components/visibility.js', what: '(kind, visible) -> { ok, kind, count, visible, names }' },
  { name: 'promoteComponent', kind: 'function', owner: 'components/visibility.js', what: '(name) -> { ok, promoted }: own meshes and materials for one component' },
  { name: 'selectNet', kind: 'function', owner: 'nets/mode.js', what: '(net id or null): selects a net of the Nets mode, or clears the selection' },
  { name: 'kindCensus', kind: 'function', owner: 'components/highlight.js', what: '() -> { kinds: { kind: count } } of componentMap' },
  { name: 'listNets', kind: 'function', owner: 'nets/panel.js', what: '() -> { count, nets: [{ id, name, group, ports, traces }] }: opens the Nets panel' },
  { name: 'showNets', kind: 'function', owner: 'nets/panel.js', what: '() -> { on, nets }: opens the Nets panel and waits for its nets' },
  { name: 'hideNets', kind: 'function', owner: 'nets/panel.js', what: '() -> { off }: closes the Nets panel and its mode' },
  { name: 'selectNetNamed', kind: 'function', owner: 'nets/panel.js', what: '(name or id) -> { selected, group, ports, meshes, wires, vias } or { error, available }' },
  { name: 'fitCameraToComponent', kind: 'function', owner: 'viewer/framing.js', what: '(name, setRadius(cam, span)) -> { cx, cy, cz, span, radius } or { error }' },
  // Bridge, toolbar and viewer.
  { name: 'bridgeFetch', kind: 'function', owner: 'core/bridge.js', what: 'fetch that shows the bridge banner when the request throws' },
  { name: 'bridgeFail', kind: 'function', owner: 'core/bridge.js', what: '(url, error): records a failed request and shows the banner' },
  { name: 'postComponentList', kind: 'function', owner: 'core/bridge.js', what: 'reports componentMap to the server' },
  { name: 'applyPageCommand', kind: 'function', owner: 'page-commands.js', what: 'applies one mailbox command ({ type, ... }); the poll calls it by this name' },
  { name: 'toast', kind: 'function', owner: 'core/notes.js', what: '(text): a short note over the 3D view' },
  { name: 'setGlbPill', kind: 'function', owner: 'core/notes.js', what: "(text): the header's GLB pill" },
  { name: 'loadCurrentGlb', kind: 'function', owner: 'viewer/host.js', what: "(force): loads the build's GLB when it changed (always when forced)" },
  { name: 'setView', kind: 'function', owner: 'viewer/host.js', what: '(preset): "home" or a camera preset (front, top, iso, ...)' },
  { name: 'setGround', kind: 'function', owner: 'viewer/host.js', what: '(on): the ground plane' },
  { name: 'setWireframe', kind: 'function', owner: 'viewer/host.js', what: '(on): wireframe materials' },
  { name: 'setAxes', kind: 'function', owner: 'viewer/host.js', what: '(on): the origin axes' },
  { name: 'setOrtho', kind: 'function', owner: 'viewer/host.js', what: '(on): orthographic projection' },
  { name: 'postToggle', kind: 'function', owner: 'viewer/host.js', what: '(name): a toolbar toggle through the server' },
  { name: 'groundTransparencyPct', kind: 'function', owner: 'viewer/host.js', what: "() -> the ground's transparency in percent, or null" },
  { name: 'switchTab', kind: 'function', owner: 'panels/tabs.js', what: '(name): shows a tab' },
  { name: 'applyPanelHash', kind: 'function', owner: 'panels/tabs.js', what: 'shows the tab the URL hash names' },
  { name: 'makeDraggable', kind: 'function', owner: 'shell/floating.js', what: '(el, handle, options): drags el by its handle' },
  { name: 'registerFloatingHud', kind: 'function', owner: 'shell/floating.js', what: '(el): marks a floating panel' },
  { name: 'tooltipPlacement', kind: 'function', owner: 'shell/floating.js', what: '(x, y, w, h, region, avoid) -> { x, y } of a help tooltip' },
  { name: 'shortHomePath', kind: 'function', owner: 'shell/header.js', what: '(dir) -> dir with /home/<user> as ~' },
  { name: '_brixelIsUserOrbit', kind: 'function', owner: 'viewer/host.js', what: '() -> whether the user orbits the camera (pointer held, or released within 400 ms)' },
  // Components.
  { name: 'classifyComponent', kind: 'function', owner: 'components/model.js', what: '(name, ftype) -> a ComponentKind word' },
  { name: 'CHIP_SHAPES', kind: 'object', owner: 'components/placeholder-chips.js', what: 'footprint text -> stand-in chip recipe' },
  { name: '_inferShape', kind: 'function', owner: 'components/placeholder-chips.js', what: '(footprint, width, height) -> a stand-in chip recipe, or null' },
  { name: '_buildChipFromRecipe', kind: 'function', owner: 'components/placeholder-chips.js', what: '(BABYLON, scene, refdes, recipe, x, y, z, rotation) -> meshes' },
  { name: '_placeholderChip', kind: 'function', owner: 'components/placeholder-chips.js', what: '(record, x, y, z): a stand-in body for a chip the GLB lacks' },
  { name: 'findComponentAtPoint', kind: 'function', owner: 'components/selection.js', what: "(x, y) -> { name, meta, mesh } of the component under the pointer (the scene's when omitted), or null" },
  { name: 'componentIsVisible', kind: 'function', owner: 'components/visibility.js', what: '(name) -> whether a component is shown (not ghosted)' },
  { name: 'setComponentVisibility', kind: 'function', owner: 'components/visibility.js', what: '(name, visible, localOnly): ghosts or shows a component' },
  { name: '_hiddenComponents', kind: 'object', owner: 'components/visibility.js', what: 'names of the ghosted components' },
  { name: '_visibilityHistory', kind: 'object', owner: 'components/visibility.js', what: 'undo list of visibility changes, newest last' },
  { name: 'friendlyComponentName', kind: 'function', owner: 'components/list.js', what: '(refdes) -> { primary, secondary } of the Components list' },
  { name: 'naturalCompare', kind: 'function', owner: 'components/list.js', what: '(a, b): R2 before R10' },
  { name: 'componentRowKey', kind: 'function', owner: 'components/list.js', what: '(name) -> the Components list row key' },
  { name: '_lcscCodes', kind: 'object', owner: 'components/list.js', what: 'refdes -> LCSC code of circuit.json' },
  { name: 'highlightComponents', kind: 'function', owner: 'components/highlight.js', what: '(names): the halo on exactly these components' },
  { name: 'getHighlightLayer', kind: 'function', owner: 'viewer/scene-layers.js', what: '() -> the highlight layer, made on first use' },
  { name: '_pulse', kind: 'object', owner: 'components/highlight.js', what: "the halo's pulse: { active, list, ... }" },
  { name: '_measureHlApply', kind: 'function', owner: 'viewer/scene-layers.js', what: "(mesh, colour): Measure's tint on a mesh" },
  { name: '_measureHlClear', kind: 'function', owner: 'viewer/scene-layers.js', what: '(mesh): removes the tint' },
  // Measure and Inspect.
  { name: 'buildPcbFeatureTable', kind: 'function', owner: 'tools/feature-table.js', what: '() -> the feature table of circuit.json, or null' },
  { name: '_buildInspectIndex', kind: 'function', owner: 'tools/feature-table.js', what: "(circuit.json) -> Inspect's lookup maps" },
  { name: '_featuresFromCircuit', kind: 'function', owner: 'tools/feature-table.js', what: '(circuit.json, index) -> the feature table' },
  { name: 'findNearestPcbFeature', kind: 'function', owner: 'tools/feature-table.js', what: '(world point) -> the nearest feature, or null' },
  { name: 'featureSurfaceZ', kind: 'function', owner: 'tools/feature-table.js', what: '(feature) -> world Z of its marks' },
  { name: 'renderInspectCard', kind: 'function', owner: 'tools/inspect.js', what: '(feature or "board"): fills Inspect\'s card' },
  { name: 'toggleInspect', kind: 'function', owner: 'tools/inspect.js', what: 'the Inspect tool on or off' },
  { name: 'toggleMeasure', kind: 'function', owner: 'tools/measure/tool.js', what: 'the Measure tool on or off' },
  { name: 'clearAllSelections', kind: 'function', owner: 'tools/measure/selections.js', what: 'removes both Measure selections' },
  { name: 'recomputeDistance', kind: 'function', owner: 'tools/measure/results.js', what: "Measure's results from its selections" },
  { name: 'renderSelections', kind: 'function', owner: 'tools/measure/selections.js', what: "Measure's selection blocks" },
  { name: 'measureSelections', kind: 'object', owner: 'tools/measure/state.js', what: "Measure's selections, at most two" },
  { name: 'fmt', kind: 'function', owner: 'tools/measure/state.js', what: "(mm) -> a length in Measure's precision and units" },
  { name: 'fmtSigned', kind: 'function', owner: 'tools/measure/state.js', what: '(mm) -> the same with its sign' },
  { name: '_measure', kind: 'object', owner: 'tools/measure/state.js', what: "Measure's hover and result state" },
  { name: '_snappedPoint', kind: 'function', owner: 'tools/measure/scene.js', what: '(mesh, point) -> the nearest vertex within 2 mm, else the point' },
  { name: '_nearestEdge', kind: 'function', owner: 'tools/measure/scene.js', what: '(mesh, point) -> { a, b, length } of the nearest mesh edge' },
  // Nets, board surface and panels.
  { name: 'enableTraceMode', kind: 'function', owner: 'nets/mode.js', what: 'builds the Nets x-ray mode' },
  { name: 'disableTraceMode', kind: 'function', owner: 'nets/mode.js', what: 'disposes it' },
  { name: '_velkNetsOff', kind: 'function', owner: 'nets/panel.js', what: 'closes the Nets panel and its mode' },
  { name: '_nets', kind: 'object', owner: 'nets/mode.js', what: "the Nets mode's state" },
  { name: 'forgetCircuitJson', kind: 'function', owner: 'core/circuit.js', what: "(): drops the current build's circuit.json; the next reader fetches it again" },
  { name: '_traceNetsFromCircuit', kind: 'function', owner: 'nets/circuit-nets.js', what: '(circuit.json) -> { nets, ports, portNet }' },
  { name: '_traceFindNetAtPoint', kind: 'function', owner: 'nets/mode.js', what: '(x, y, tolerance) -> the net id of the nearest port, or null' },
  { name: '_traceRanked', kind: 'function', owner: 'nets/circuit-nets.js', what: '(nets) -> nets in auto-selection order' },
  { name: '_netGroup', kind: 'function', owner: 'nets/circuit-nets.js', what: '(text, flags) -> "power", "ground", "signal" or "other"' },
  { name: '_netNaturalCompare', kind: 'function', owner: 'nets/circuit-nets.js', what: '(a, b): natural order of net names' },
  { name: 'buildSilkscreenOverlays', kind: 'function', owner: 'board/overlays.js', what: 'builds the vector board surface from circuit.json' },
  { name: 'setSilkscreenMode', kind: 'function', owner: 'board/overlays.js', what: '("baked", "vector" or "both")' },
  { name: 'setVectorSilkscreenVisible', kind: 'function', owner: 'board/overlays.js', what: '(on)' },
  { name: 'setBakedTextureVisible', kind: 'function', owner: 'board/overlays.js', what: '(on)' },
  { name: 'setSilkSourceVisible', kind: 'function', owner: 'board/overlays.js', what: '("vector" or "baked", on)' },
  { name: 'setSilkLayerVisible', kind: 'function', owner: 'board/overlays.js', what: '("top" or "bottom", on)' },
  { name: 'setMaskLayerVisible', kind: 'function', owner: 'board/overlays.js', what: '("top" or "bottom", on)' },
  { name: '_surface', kind: 'object', owner: 'board/overlays.js', what: "the board surface's switches and meshes" },
  { name: '_textToLines', kind: 'function', owner: 'board/overlays.js', what: '(pcb_silkscreen_text) -> stroke segments in board millimetres' },
  { name: '_silkscreenPolylines', kind: 'function', owner: 'board/overlays.js', what: '(circuit.json elements) -> { top, bottom } stroke polylines' },
  { name: 'setupPanzoom', kind: 'function', owner: 'panels/pcb-schematic.js', what: '(viewportId, stageId) -> pan and zoom of a drawing' },
  { name: '_svgPanzoom', kind: 'function', owner: 'panels/pcb-schematic.js', what: "(kind) -> the PCB or schematic panel's pan and zoom" },
  { name: 'svgDrawingSize', kind: 'function', owner: 'panels/pcb-schematic.js', what: '(markup) -> { width, height } of an SVG drawing' },
  // Walkthrough.
  { name: 'walkthroughStart', kind: 'function', owner: 'walkthrough/player.js', what: 'starts the walkthrough at its first step' },
  { name: 'walkthroughSetNarration', kind: 'function', owner: 'walkthrough/narration.js', what: '(on): spoken narration, remembered across reloads' },
  { name: 'walkthroughComputeTarget', kind: 'function', owner: 'walkthrough/camera.js', what: "(focus) -> the camera pose of a step's focus" },
  { name: 'loadProjectWalkthrough', kind: 'function', owner: 'walkthrough/steps.js', what: "reads the project's walkthrough.json" },
  { name: '_wt', kind: 'object', owner: 'walkthrough/tour-state.js', what: "the player's state" },
  { name: '_wtNarr', kind: 'object', owner: 'walkthrough/narration.js', what: "the narration's state" },
  { name: '_wtBoardDiag', kind: 'function', owner: 'viewer/flight.js', from: 'boardDiagonal', what: '() -> the board diagonal the poses use' },
  { name: '_wtTextDuration', kind: 'function', owner: 'walkthrough/step-clock.js', what: '(step) -> its reading time in ms' },
];

// The page commands of the server's one-slot mailbox: the "type" words the
// page dispatches on (page-commands.js) and the fields each carries beside
// its type. The server's routes store them, the command line and the page's
// own toolbar post to those routes.
export const PAGE_COMMANDS = [
  { type: 'set_view', fields: ['view'], what: 'a camera preset, or "home"' },
  { type: 'set_camera', fields: ['alpha', 'beta', 'radius'], what: 'camera angles in radians and a factor on its distance, each a number or null' },
  { type: 'toggle', fields: ['name', 'value'], what: 'a toolbar flag (ground, wireframe, axes; other names change nothing) and its new value' },
  { type: 'toggle_component', fields: ['name', 'visible'], what: "a component's new visibility" },
  { type: 'tour', fields: ['action'], what: 'the orbiting tour: "start" or "stop"' },
  { type: 'walkthrough', fields: ['action'], what: 'the walkthrough player: start, close, next, prev, pause or resume' },
];

// The page's own tables of names it shares with the program, kept by the
// modules that use them; the build writes their names out beside the rest.
export { TOOLBAR_FLAGS } from './core/toolbar-flags.js';
export { CAMERA_PRESETS } from './viewer/camera-presets.js';

// The fields of the server's /state reply, in the order it writes them. The
// page reads only these (the contract test looks at every module that
// fetches 'state'); the server's table (src/server/routes/state_reply.h) is
// held to this one by the program's unit test.
export const STATE_FIELDS = [
  { name: 'component_visibility', what: 'component name -> visible, for every component a toggle named' },
  { name: 'components', what: 'the component list the page last posted' },
  { name: 'glb_mtime_ms', what: "the model's modification stamp at the last reload, 0 before one" },
  { name: 'port', what: "the server's port" },
  { name: 'project_dir', what: "the project's folder" },
  { name: 'project_display_name', what: "the project's name as the footer shows it" },
  { name: 'project_name', what: "the project's name as a word" },
  { name: 'running', what: 'always true' },
  { name: 'toolbar_flags', what: 'toolbar flag -> its value (TOOLBAR_FLAGS, and any other name a toggle sent)' },
  { name: 'tsci_port', what: 'the port of tsci dev' },
  { name: 'version', what: "brixel's version" },
];
