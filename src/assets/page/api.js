// The modules' functions and objects that the contract (contract.js) names,
// put on window so that snippets, the static export and tests reach them by
// bare name. Keep this list and the contract's in step.
import { _silkscreenPolylines, _surface, _textToLines, buildSilkscreenOverlays, setBakedTextureVisible, setMaskLayerVisible, setSilkLayerVisible, setSilkSourceVisible, setSilkscreenMode, setVectorSilkscreenVisible } from './board/overlays.js';
import { _pulse, clearHighlight, highlightComponents, highlightGroup, highlightGroupWithFit, kindCensus } from './components/highlight.js';
import { _lcscCodes, componentRowKey, friendlyComponentName, naturalCompare } from './components/list.js';
import { CHIP_SHAPES, _buildChipFromRecipe, _inferShape, _placeholderChip, classifyComponent } from './components/model.js';
import { findComponentAtPoint } from './components/selection.js';
import { _hiddenComponents, _visibilityHistory, componentIsVisible, promoteComponent, setComponentVisibility, toggleGroup } from './components/visibility.js';
import { bridgeFail, bridgeFetch, postComponentList } from './core/bridge.js';
import { setGlbPill, toast } from './core/notes.js';
import { _netGroup, _netNaturalCompare, _traceNetsFromCircuit, _traceRanked } from './nets/circuit-nets.js';
import { _nets, _traceFindNetAtPoint, disableTraceMode, enableTraceMode, selectNet } from './nets/mode.js';
import { _velkNetsOff, hideNets, listNets, selectNetNamed, showNets } from './nets/panel.js';
import { applyPageCommand } from './page-commands.js';
import { _svgPanzoom, setupPanzoom, svgDrawingSize } from './panels/pcb-schematic.js';
import { applyPanelHash, switchTab } from './panels/tabs.js';
import { makeDraggable, registerFloatingHud, tooltipPlacement } from './shell/floating.js';
import { shortHomePath } from './shell/header.js';
import { _buildInspectIndex, _featuresFromCircuit, buildPcbFeatureTable, featureSurfaceZ, findNearestPcbFeature } from './tools/feature-table.js';
import { inspectClear, inspectFeature, renderInspectCard, toggleInspect } from './tools/inspect.js';
import { _measure, _nearestEdge, _snappedPoint, clearAllSelections, fmt, fmtSigned, measureBetween, measureSelections, recomputeDistance, renderSelections, toggleMeasure } from './tools/measure.js';
import { boardDiagonal } from './viewer/flight.js';
import { fitCameraToComponent } from './viewer/framing.js';
import { _brixelIsUserOrbit, groundTransparencyPct, loadCurrentGlb, postToggle, setAxes, setGround, setOrtho, setView, setWireframe } from './viewer/host.js';
import { _measureHlApply, _measureHlClear, getHighlightLayer } from './viewer/scene-layers.js';
import { _wt, _wtNarr, _wtTextDuration, loadProjectWalkthrough, walkthroughComputeTarget, walkthroughSetNarration, walkthroughStart } from './walkthrough/player.js';

Object.assign(window, {
  measureBetween,
  inspectFeature,
  inspectClear,
  highlightGroup,
  highlightGroupWithFit,
  clearHighlight,
  toggleGroup,
  promoteComponent,
  selectNet,
  kindCensus,
  listNets,
  showNets,
  hideNets,
  selectNetNamed,
  fitCameraToComponent,
  bridgeFetch,
  bridgeFail,
  postComponentList,
  applyPageCommand,
  toast,
  setGlbPill,
  loadCurrentGlb,
  setView,
  setGround,
  setWireframe,
  setAxes,
  setOrtho,
  postToggle,
  groundTransparencyPct,
  switchTab,
  applyPanelHash,
  makeDraggable,
  registerFloatingHud,
  tooltipPlacement,
  shortHomePath,
  _brixelIsUserOrbit,
  classifyComponent,
  CHIP_SHAPES,
  _inferShape,
  _buildChipFromRecipe,
  _placeholderChip,
  findComponentAtPoint,
  componentIsVisible,
  setComponentVisibility,
  _hiddenComponents,
  _visibilityHistory,
  friendlyComponentName,
  naturalCompare,
  componentRowKey,
  _lcscCodes,
  highlightComponents,
  getHighlightLayer,
  _pulse,
  _measureHlApply,
  _measureHlClear,
  buildPcbFeatureTable,
  _buildInspectIndex,
  _featuresFromCircuit,
  findNearestPcbFeature,
  featureSurfaceZ,
  renderInspectCard,
  toggleInspect,
  toggleMeasure,
  clearAllSelections,
  recomputeDistance,
  renderSelections,
  measureSelections,
  fmt,
  fmtSigned,
  _measure,
  _snappedPoint,
  _nearestEdge,
  enableTraceMode,
  disableTraceMode,
  _velkNetsOff,
  _nets,
  _traceNetsFromCircuit,
  _traceFindNetAtPoint,
  _traceRanked,
  _netGroup,
  _netNaturalCompare,
  buildSilkscreenOverlays,
  setSilkscreenMode,
  setVectorSilkscreenVisible,
  setBakedTextureVisible,
  setSilkSourceVisible,
  setSilkLayerVisible,
  setMaskLayerVisible,
  _surface,
  _textToLines,
  _silkscreenPolylines,
  setupPanzoom,
  _svgPanzoom,
  svgDrawingSize,
  walkthroughStart,
  walkthroughSetNarration,
  walkthroughComputeTarget,
  loadProjectWalkthrough,
  _wt,
  _wtNarr,
  _wtBoardDiag: boardDiagonal,
  _wtTextDuration,
});
