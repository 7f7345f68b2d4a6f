// Placeholder page script until the real page lands.
var componentMap = new Map();
