'use strict';

// The add-on's surface, exactly as the native module defines it.
module.exports = require('./build/Release/korvane_sig.node');
