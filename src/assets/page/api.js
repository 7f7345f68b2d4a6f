// Puts the contract's functions and objects on window, so that snippets, the
// static export and the tests reach them by bare name. The rows of
// page/contract.js say which: the build gathers each from its owner module
// into `windowExports` (contract-build.mjs), in table order.
import { windowExports } from 'page-contract:exports';

Object.assign(window, windowExports);
