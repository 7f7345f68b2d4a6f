// Placeholder viewer entry until the real viewer library lands.
import earcut from 'earcut';

export function init() {
  return null;
}
export { earcut };
