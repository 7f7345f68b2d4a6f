// The page's start: every section's load-time wiring, in the order the page
// has always run it. The access token's fetch wrapper comes first, so every
// request carries it; then the bridge, so console output is forwarded from
// the start; the viewer and the header come last. Importing api.js puts
// the contract's functions on window before any of this runs.
import './api.js';
import { forwardConsole, sendAccessToken, startEvalRunner } from './core/bridge.js';
import { startPageCommands } from './page-commands.js';
import { wireTabs } from './panels/tabs.js';
import { wireFloating } from './shell/floating.js';
import { wireComponentsPanel } from './components/panel.js';
import { loadHeaderState, wireHeaderPopovers } from './shell/header.js';
import { wireUndo } from './components/visibility.js';
import { loadLcscCodes, wireComponentList } from './components/list.js';
import { wireComponentModel } from './components/model.js';
import { wireSelection } from './components/selection.js';
import { initViewer, loadCurrentGlb } from './viewer/host.js';
import { wireToolbar } from './panels/toolbar.js';
import { wireToolHover } from './tools/canvas-tools.js';
import { wireFeatureTableReread } from './tools/feature-table.js';
import { wireInspect } from './tools/inspect.js';
import { wireMeasureHud } from './tools/measure/hud.js';
import { wireSvgPanels } from './panels/pcb-schematic.js';
import { wireNetsPanel } from './nets/panel.js';
import { wireRerunButton } from './panels/rerun.js';
import { wirePartsTab } from './panels/parts.js';
import { startWalkthroughPlayer } from './walkthrough/player.js';

sendAccessToken();
forwardConsole();
startEvalRunner();
wireTabs();
wireFloating();
wireComponentsPanel();
wireUndo();
wireComponentModel();
wireComponentList();
loadLcscCodes();
wireSelection();
wireToolbar();
startPageCommands();
wireToolHover();
wireInspect();
wireFeatureTableReread();
wireMeasureHud();
wireSvgPanels();
wireNetsPanel();
wireRerunButton();
wirePartsTab();
startWalkthroughPlayer();
// The model poll notices rebuilds by the GLB's modification time.
setInterval(() => loadCurrentGlb(false), 3000);
initViewer();
loadHeaderState();
wireHeaderPopovers();
