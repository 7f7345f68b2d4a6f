// ---- Values and texts shared by every section --------------------------------------

// A finite number, else the fallback (undefined without one).
export function num(v, fallback) {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export function has(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

// What the window API reports for an exception: its message, or the thrown value.
export function errorText(err) {
  return err && err.message !== undefined ? String(err.message) : String(err);
}

// A length in millimetres with `precision` decimals, and in brackets the same
// in inches (one decimal more) or whole mils when `secondary` asks for them.
export function formatLength(mm, precision, secondary) {
  let text = mm.toFixed(precision) + ' mm';
  if (secondary === 'in') text += ' (' + (mm / 25.4).toFixed(precision + 1) + ' in)';
  else if (secondary === 'mil') text += ' (' + ((mm * 1000) / 25.4).toFixed(0) + ' mil)';
  return text;
}

// The same with a sign: "+" or the minus sign U+2212.
export function formatSignedLength(mm, precision, secondary) {
  return (mm >= 0 ? '+' : '−') + formatLength(Math.abs(mm), precision, secondary);
}
