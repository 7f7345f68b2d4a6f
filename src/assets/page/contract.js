// ---- The page's contract -------------------------------------------------------------
// The names that code outside the page's modules reaches by bare name: the
// command-line snippets (eval, measure, inspect, highlight, net,
// toggle-group, toggle-component), the static export's start-up script, the
// skill guides' recipes and the page's tests. This stays a classic script so
// the names live in the page's global scope; the modules under page/ are
// bundled after it and keep everything else to themselves.

// ---- state shared with the modules ----
// Script-level declarations, not window properties: evaluated code reaches them
// by bare name. Only the module named with each one uses the name; the others
// go through that module's functions.
const componentMap = new Map(); // (core/component-map.js) component name -> { name, kind, meshes, promoted, ... }, refilled per model load
let _traceNets = []; // (nets/mode.js) nets of the Nets x-ray mode: { id, name, group, portRefs, pcbTraceIds, pads }
let _traceMeshes = new Map(); // (nets/mode.js) net id -> copper meshes of that net, while the Nets panel is open
const GLB_URL_PREFIX = 'glb?t='; // (viewer/host.js) the model's address before its stamp: the static export rewrites this text, quotes included

// ---- values kept by their owner modules ----
// Each lives in the module named with it, the lowest layer that uses it; the
// other modules go through that module's functions. The owner puts the name on
// window (core/window-values.js), reading and assigning the live value, so the
// bare name reaches it from here as before.
// viewer (core/scene.js): the Velk3DViewer instance, once the library loaded
// pcbFeatures (tools/feature-table.js): the feature table of measure and inspect, after each model load
// WALKTHROUGH (walkthrough/player.js): walkthrough steps: the project's walkthrough.json, empty until they load
// _wtActive (components/highlight.js): whether the walkthrough player runs
// _glowLayer (viewer/scene-layers.js): the glow layer of highlights and the Nets x-ray, made on first highlight
// _highlightLayer (viewer/scene-layers.js): the highlight layer of the halo, made on first highlight
// _fitAnimation (components/highlight.js): the running camera fit of a highlight, { stop() }, or null
// activeTool (tools/canvas-tools.js): the canvas tool that owns hover and clicks: null, "measure" or "inspect"
// measureFilter (tools/measure.js): what a Measure click picks: "smart", "point", "edge" or "body"
// measurePrecision (tools/measure.js): decimals of every length Measure shows
// measureSecondary (tools/measure.js): Measure's second unit: "none", "in" or "mil"
// inspectCardPinned (tools/inspect.js): whether Inspect's card stays when the pointer leaves
// tourInterval (page-commands.js): the tour's 50-ms interval, null when no tour runs
// _fetchFailures (core/bridge.js): "<url>: <message>" of every bridged request that threw, from the first one
// _mapSx (core/board-frame.js): board millimetres to world X (sign and scale), after each model load
// _mapSy (core/board-frame.js): board millimetres to world Y
// _boardTopZ (core/board-frame.js): world Z of the board's top surface
// _boardBottomZ (core/board-frame.js): world Z of the board's bottom surface
// _boardDiag (core/board-frame.js): the board's diagonal in world units
// _pcbLoaded (viewer/host.js): whether the PCB tab shows the current build
// _schematicLoaded (viewer/host.js): whether the Schematic tab shows the current build
// _selectedComponent (components/selection.js): the component last clicked on the canvas
// _inspectIndex (tools/feature-table.js): circuit.json's lookup maps that Inspect's cards read
// _cableFixtures (components/cable-fixture.js): connector name -> its cable-plug fixture mesh
// _bakedTexRes (viewer/host.js): width in pixels of the largest baked board texture, after each model load; null when none

// ---- functions and objects of the modules, put on window by page/api.js ----
// The window API of the snippets: each answers a plain object and never throws.
var measureBetween; // (nameA, nameB) -> { ok, from, to, distance_mm } or { error }
var inspectFeature; // (name or "board") -> { ok, kind, title } or { error }; pins the card
var inspectClear; // () -> { ok }: unpins and hides the card
var highlightGroup; // (kind) -> { ok, kind, count, names }: the halo on every component of a kind
var highlightGroupWithFit; // (kind) -> as highlightGroup, and flies the camera to them
var clearHighlight; // () -> { ok }
var toggleGroup; // (kind, visible) -> { ok, kind, count, visible, names }
var promoteComponent; // (name) -> { ok, promoted }: own meshes and materials for one component
var selectNet; // (net id or null): selects a net of the Nets mode, or clears the selection
var kindCensus; // () -> { kinds: { kind: count } } of componentMap
var listNets; // () -> { count, nets: [{ id, name, group, ports, traces }] }: opens the Nets panel
var showNets; // () -> { on, nets }: opens the Nets panel and waits for its nets
var hideNets; // () -> { off }: closes the Nets panel and its mode
var selectNetNamed; // (name or id) -> { selected, group, ports, meshes, wires, vias } or { error, available }
var fitCameraToComponent; // (name, setRadius(cam, span)) -> { cx, cy, cz, span, radius } or { error }
// Bridge, toolbar and viewer.
var bridgeFetch; // fetch that shows the bridge banner when the request throws
var bridgeFail; // (url, error): records a failed request and shows the banner
var postComponentList; // reports componentMap to the server
var applyPageCommand; // applies one mailbox command ({ type, ... }); the poll calls it by this name
var toast; // (text): a short note over the 3D view
var setGlbPill; // (text): the header's GLB pill
var loadCurrentGlb; // (force): loads the build's GLB when it changed (always when forced)
var setView; // (preset): "home" or a camera preset (front, top, iso, ...)
var setGround; // (on): the ground plane
var setWireframe; // (on): wireframe materials
var setAxes; // (on): the origin axes
var setOrtho; // (on): orthographic projection
var postToggle; // (name): a toolbar toggle through the server
var groundTransparencyPct; // () -> the ground's transparency in percent, or null
var switchTab; // (name): shows a tab
var applyPanelHash; // shows the tab the URL hash names
var makeDraggable; // (el, handle, options): drags el by its handle
var registerFloatingHud; // (el): marks a floating panel
var tooltipPlacement; // (x, y, w, h, region, avoid) -> { x, y } of a help tooltip
var shortHomePath; // (dir) -> dir with /home/<user> as ~
var _brixelIsUserOrbit; // () -> whether the user orbits the camera (pointer held, or released within 400 ms)
// Components.
var classifyComponent; // (name, ftype) -> a ComponentKind word
var CHIP_SHAPES; // footprint text -> stand-in chip recipe
var _inferShape; // (footprint, width, height) -> a stand-in chip recipe, or null
var _buildChipFromRecipe; // (BABYLON, scene, refdes, recipe, x, y, z, rotation) -> meshes
var _placeholderChip; // (record, x, y, z): a stand-in body for a chip the GLB lacks
var findComponentAtPoint; // (x, y) -> { name, meta, mesh } of the component under the pointer (the scene's when omitted), or null
var componentIsVisible; // (name) -> whether a component is shown (not ghosted)
var setComponentVisibility; // (name, visible, localOnly): ghosts or shows a component
var _hiddenComponents; // names of the ghosted components
var _visibilityHistory; // undo list of visibility changes, newest last
var friendlyComponentName; // (refdes) -> { primary, secondary } of the Components list
var naturalCompare; // (a, b): R2 before R10
var componentRowKey; // (name) -> the Components list row key
var _lcscCodes; // refdes -> LCSC code of circuit.json
var highlightComponents; // (names): the halo on exactly these components
var getHighlightLayer; // () -> the highlight layer, made on first use
var _pulse; // the halo's pulse: { active, list, ... }
var _measureHlApply; // (mesh, colour): Measure's tint on a mesh
var _measureHlClear; // (mesh): removes the tint
// Measure and Inspect.
var buildPcbFeatureTable; // () -> the feature table of circuit.json, or null
var _buildInspectIndex; // (circuit.json) -> Inspect's lookup maps
var _featuresFromCircuit; // (circuit.json, index) -> the feature table
var findNearestPcbFeature; // (world point) -> the nearest feature, or null
var featureSurfaceZ; // (feature) -> world Z of its marks
var renderInspectCard; // (feature or "board"): fills Inspect's card
var toggleInspect; // the Inspect tool on or off
var toggleMeasure; // the Measure tool on or off
var clearAllSelections; // removes both Measure selections
var recomputeDistance; // Measure's results from its selections
var renderSelections; // Measure's selection blocks
var measureSelections; // Measure's selections, at most two
var fmt; // (mm) -> a length in Measure's precision and units
var fmtSigned; // (mm) -> the same with its sign
var _measure; // Measure's hover and result state
var _snappedPoint; // (mesh, point) -> the nearest vertex within 2 mm, else the point
var _nearestEdge; // (mesh, point) -> { a, b, length } of the nearest mesh edge
// Nets, board surface and panels.
var enableTraceMode; // builds the Nets x-ray mode
var disableTraceMode; // disposes it
var _velkNetsOff; // closes the Nets panel and its mode
var _nets; // the Nets mode's state
var _traceNetsFromCircuit; // (circuit.json) -> { nets, ports, portNet }
var _traceFindNetAtPoint; // (x, y, tolerance) -> the net id of the nearest port, or null
var _traceRanked; // (nets) -> nets in auto-selection order
var _netGroup; // (text) -> "power", "ground", "signal" or "other"
var _netNaturalCompare; // (a, b): natural order of net names
var buildSilkscreenOverlays; // builds the vector board surface from circuit.json
var setSilkscreenMode; // ("baked", "vector" or "both")
var setVectorSilkscreenVisible; // (on)
var setBakedTextureVisible; // (on)
var setSilkSourceVisible; // ("vector" or "baked", on)
var setSilkLayerVisible; // ("top" or "bottom", on)
var setMaskLayerVisible; // ("top" or "bottom", on)
var _surface; // the board surface's switches and meshes
var _textToLines; // (pcb_silkscreen_text) -> stroke segments in board millimetres
var _silkscreenPolylines; // (circuit.json elements) -> { top, bottom } stroke polylines
var setupPanzoom; // (viewportId, stageId) -> pan and zoom of a drawing
var _svgPanzoom; // (kind) -> the PCB or schematic panel's pan and zoom
var svgDrawingSize; // (markup) -> { width, height } of an SVG drawing
// Walkthrough.
var walkthroughStart; // starts the walkthrough at its first step
var walkthroughSetNarration; // (on): spoken narration, remembered across reloads
var walkthroughComputeTarget; // (focus) -> the camera pose of a step's focus
var loadProjectWalkthrough; // reads the project's walkthrough.json
var _wt; // the player's state
var _wtNarr; // the narration's state
var _wtBoardDiag; // () -> the board diagonal the poses use
var _wtTextDuration; // (step) -> its reading time in ms
