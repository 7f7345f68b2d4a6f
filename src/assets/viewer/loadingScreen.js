// The engine's loading screen: a grey veil with a spinner over the canvas,
// shown once at start-up and removed for good when hidden.

// A spinning ring, drawn as SVG so the library carries no binary image.
const SPINNER = 'data:image/svg+xml,' + encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 90" width="1920" height="1080">'
  + '<circle cx="80" cy="45" r="30" fill="none" stroke="#ffffff" stroke-opacity="0.25" stroke-width="6"/>'
  + '<path d="M80 15 A30 30 0 0 1 110 45" fill="none" stroke="#00b8b0" stroke-width="6" stroke-linecap="round">'
  + '<animateTransform attributeName="transform" type="rotate" from="0 80 45" to="360 80 45" dur="1s" repeatCount="indefinite"/>'
  + '</path></svg>',
);

export class VelkLoadingScreen {
  constructor(canvas, text = 'Loading...', background = '#bfbfbf') {
    this._canvas = canvas;
    this.loadingUIText = text;
    this.loadingUIBackgroundColor = background;
    this._div = null;
    this._observer = null;
    this._shownOnce = false;
  }

  displayLoadingUI() {
    if (this._shownOnce) return;
    this._shownOnce = true;
    const parent = this._canvas.parentElement;
    if (!parent) return;
    const div = document.createElement('div');
    div.id = 'babylonjsLoadingDiv';
    Object.assign(div.style, {
      position: 'absolute', left: '0', top: '0', width: '100%', height: '100%',
      background: this.loadingUIBackgroundColor, display: 'flex', flexDirection: 'column',
      alignItems: 'center', justifyContent: 'center', zIndex: '1000', pointerEvents: 'none',
    });
    const img = document.createElement('img');
    img.src = SPINNER;
    img.alt = '';
    Object.assign(img.style, { maxWidth: '15%', maxHeight: '15%', marginBottom: '20px' });
    const label = document.createElement('div');
    label.textContent = this.loadingUIText;
    Object.assign(label.style, { color: '#ffffff', font: '14px system-ui, -apple-system, "Segoe UI", sans-serif' });
    div.append(img, label);
    parent.appendChild(div);
    const fit = () => {
      div.style.width = parent.clientWidth + 'px';
      div.style.height = parent.clientHeight + 'px';
    };
    fit();
    if (typeof ResizeObserver === 'function') {
      this._observer = new ResizeObserver(fit);
      this._observer.observe(parent);
    }
    this._div = div;
  }

  hideLoadingUI() {
    if (this._observer) this._observer.disconnect();
    this._observer = null;
    if (this._div) this._div.remove();
    this._div = null;
  }
}
