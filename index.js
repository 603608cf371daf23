'use strict';

// The package's exports from the build that runs here: a native add-on that passed its
// known-answer check, or else the WebAssembly build (scripts/install/load.cjs chooses; the
// export `runtime` says which).
module.exports = require('./scripts/install/load.cjs').load(__dirname);
